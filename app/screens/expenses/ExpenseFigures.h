#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "Records.h"

// What the expense screens show, as plain functions.
namespace korvela::screens {

// The list's filters: a category id or all, a kind or all, a search text.
struct ExpenseFilter {
    std::optional<RecordId> categoryId;
    std::optional<CategoryKind> kind;
    std::string search;
};
std::vector<const Expense*> filterExpenses(const std::vector<Expense>& expenses,
                                           const ExpenseFilter& filter);

struct ExpenseTotals {
    Yen all = 0;
    Yen fixed = 0;
    Yen variable = 0;
    Yen uncategorised = 0;  // no category: neither kind
};
ExpenseTotals expenseTotals(const std::vector<const Expense*>& rows);

// The expense form's fields as typed.
struct ExpenseFormText {
    QString date;
    QString amount;
    std::optional<RecordId> categoryId;
    QString payee;
    QString paymentMethod;
    std::map<RecordId, QString> ratios;
    QString memo;
};
// The first rule the typed values break, in field order, or nothing.
std::optional<QString> checkExpenseForm(const ExpenseFormText& form);

}  // namespace korvela::screens
