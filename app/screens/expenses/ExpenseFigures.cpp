#include "ExpenseFigures.h"

#include <cmath>

#include "FormFields.h"
#include "Numbers.h"
#include "Validation.h"

namespace korvela::screens {

std::vector<const Expense*> filterExpenses(const std::vector<Expense>& expenses,
                                           const ExpenseFilter& filter) {
    const QString needle = QString::fromStdString(filter.search).trimmed().toLower();
    std::vector<const Expense*> rows;
    for (const Expense& e : expenses) {
        if (filter.categoryId && e.categoryId != filter.categoryId) continue;
        if (filter.kind && e.categoryKind != filter.kind) continue;
        if (!needle.isEmpty()) {
            const QString haystack =
                QString::fromStdString(e.payee + " " + e.memo + " " + e.categoryName.value_or(""))
                    .toLower();
            if (!haystack.contains(needle)) continue;
        }
        rows.push_back(&e);
    }
    return rows;
}

ExpenseTotals expenseTotals(const std::vector<const Expense*>& rows) {
    ExpenseTotals totals;
    for (const Expense* e : rows) {
        totals.all += e->amount;
        if (e->categoryKind == CategoryKind::Fixed) totals.fixed += e->amount;
        if (e->categoryKind == CategoryKind::Variable) totals.variable += e->amount;
    }
    return totals;
}

std::optional<QString> checkExpenseForm(const ExpenseFormText& f) {
    if (f.date.trimmed().isEmpty()) return QStringLiteral("日付は必須です");
    const double amount = domain::numericReading(f.amount.toStdString());
    if (std::isnan(amount)) return shell::notNumberText();
    if (amount < 1) return QStringLiteral("金額は1以上で入力してください");
    if (amount != std::trunc(amount)) return shell::notIntegerText();
    if (!f.categoryId || *f.categoryId <= 0) return QStringLiteral("カテゴリーを選択してください");
    if (f.payee.trimmed().size() > 120) return shell::tooLongText(120);
    if (f.paymentMethod.size() > 60) return shell::tooLongText(60);
    for (const auto& [product, text] : f.ratios) {
        const double ratio = fieldNumber(text);
        if (ratio > 100) return shell::tooLargeText(100);
        if (ratio < 0) return shell::tooSmallText(0);
        if (ratio != std::trunc(ratio)) return shell::notIntegerText();
    }
    if (f.memo.size() > 2000) return shell::tooLongText(2000);
    return std::nullopt;
}

}  // namespace korvela::screens
