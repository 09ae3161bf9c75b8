/*
 * Works out which expenses a list shows, what they add up to and whether a typed expense may be
 * saved, without touching widgets or the data store. The pointers from filterExpenses have the
 * form expenseTotals takes, so totals can follow the filters.
 */
#include "ExpenseFigures.h"

#include <cmath>

#include "FormFields.h"
#include "Numbers.h"
#include "Validation.h"

namespace korvela::screens {

// A row must pass the category, kind and text tests together. The result keeps the input order and
// points into the given vector, so it must not outlive that vector or a change to it.
std::vector<const Expense*> filterExpenses(const std::vector<Expense>& expenses,
                                           const ExpenseFilter& filter) {
    const SearchText needle(filter.search);
    std::vector<const Expense*> rows;
    for (const Expense& e : expenses) {
        // An expense without a category differs from a set id and drops out.
        if (filter.categoryId && e.categoryId != filter.categoryId) continue;
        if (filter.kind && e.categoryKind != filter.kind) continue;
        if (!needle.foundIn(
                {e.payee, e.memo,
                 e.categoryName ? std::string_view(*e.categoryName) : std::string_view()}))
            continue;
        rows.push_back(&e);
    }
    return rows;
}

// Amounts of 1000 fixed, 500 variable and 200 without a kind give all 1700, fixed 1000, variable
// 500 and uncategorised 200.
ExpenseTotals expenseTotals(const std::vector<const Expense*>& rows) {
    ExpenseTotals totals;
    for (const Expense* e : rows) {
        totals.all += e->amount;
        if (e->categoryKind == CategoryKind::Fixed) totals.fixed += e->amount;
        if (e->categoryKind == CategoryKind::Variable) totals.variable += e->amount;
        if (!e->categoryKind) totals.uncategorised += e->amount;
    }
    return totals;
}

std::optional<QString> checkExpenseForm(const ExpenseFormText& f) {
    if (f.date.trimmed().isEmpty()) return QStringLiteral("日付は必須です");
    if (const auto amount = readField(f.amount, QStringLiteral("金額"), 1, domain::MAX_YEN);
        amount.error)
        return amount.error;
    if (!f.categoryId || *f.categoryId <= 0) return QStringLiteral("カテゴリーを選択してください");
    // Counted after trimming, which is also how the form stores it.
    if (f.payee.trimmed().size() > 120)
        return QStringLiteral("支払先は120文字以内で入力してください");
    if (f.paymentMethod.size() > 60)
        return QStringLiteral("支払方法は60文字以内で入力してください");
    for (const auto& [product, text] : f.ratios)
        if (const auto ratio = readField(text, QStringLiteral("按分比率"), 0, 100); ratio.error)
            return ratio.error;
    if (f.memo.size() > 2000) return QStringLiteral("メモは2000文字以内で入力してください");
    return std::nullopt;
}

}  // namespace korvela::screens
