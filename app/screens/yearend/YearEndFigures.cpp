/*
 * Builds one fiscal year's year-end figures from a data snapshot: its date range, closing stock,
 * monthly figures, expenses and statement lines. The range is worked out first, because the stock,
 * filed-year, household and expense lookups depend on it. Results go both into the workbook input
 * and into the outer struct, so the two must stay in step. Statement labels are plain text, and
 * the check for totals matches on that same text.
 */
#include "YearEndFigures.h"

#include "FormFields.h"
#include "Repositories.h"
#include "Snapshot.h"

namespace korvela::screens {

std::string fiscalYearLabel(int startMonth, int year) {
    if (startMonth == 1) return std::to_string(year) + "年";
    const domain::DateRange range = domain::fiscalYearOf(startMonth, year);
    return std::to_string(year) + "年度（" + range.start + "〜" + range.end + "）";
}

// Compares exact text, so renaming one of these labels in yearEndFigures without changing it here
// loses its bold; 小計 is not counted as a total.
bool isStatementTotal(std::string_view line) {
    return line == "売上(収入)金額" || line == "差引原価" || line == "差引金額" || line == "経費計";
}

YearEndFigures yearEndFigures(const domain::DataSnapshot& data, int startMonth, int year,
                              std::string companyName, const domain::Clock& clock) {
    YearEndFigures out;
    out.range = domain::fiscalYearOf(startMonth, year);
    const domain::StockValuation method = domain::readStockValuation(data.sharedSettings);
    // Valued once: the table shows it, the cost of sales carries its total.
    const domain::ClosingStock closing = domain::closingStock(data, out.range, method, clock);
    const domain::CostOfSales cost =
        domain::costOfSales(data, startMonth, year, method, closing, clock);
    exports::YearEndWorkbookInput& sheet = out.sheet;
    sheet.companyName = std::move(companyName);
    sheet.yearLabel = fiscalYearLabel(startMonth, year);
    // A filed year shows the method it was filed under, whatever the method is now.
    const domain::FiledYear* filed = domain::filedYear(data, out.range);
    out.filed = filed != nullptr;
    // For a filed year, any stored method other than "average" gets the 最終仕入原価法 label.
    const bool average =
        filed ? filed->method == "average" : method == domain::StockValuation::TotalAverage;
    sheet.methodLabel = average ? "総平均法" : "最終仕入原価法";
    sheet.cost = cost;
    out.rows = closing.rows;
    out.closingTotal = closing.total;
    for (const domain::ClosingStockRow& r : closing.rows) {
        const Product* product = findProduct(data, r.productId);
        // A row whose product is not found is kept under its id, such as "商品 #12", so the rows
        // stay aligned with out.rows. A missing cost takes precedence over negative stock in the
        // note.
        sheet.stock.push_back({product ? product->name : "商品 #" + std::to_string(r.productId),
                               r.quantity, r.unitCost, r.value,
                               r.costMissing ? "原価未設定"
                               : r.negative  ? "在庫マイナス"
                                             : ""});
    }
    sheet.months = domain::statementMonths(data, out.range, clock);
    // The form's revenue holds the sales and the goods taken for own use or given away.
    out.household = domain::householdUseIn(data, out.range);
    // Starting from household use puts it in the total once: 3,000 plus months of 100,000 and
    // 50,000 gives 153,000.
    Yen revenue = out.household;
    for (const domain::StatementMonth& m : sheet.months) revenue += m.revenue;
    const std::vector<std::string> freeLines = domain::readFreeLines(data.sharedSettings);
    out.expenses = domain::statementExpenses(
        data, out.range, db::statementLineChoices(data.sharedSettings, data.categories), freeLines);
    auto& lines = sheet.statementLines;
    lines = {{"売上(収入)金額", revenue},
             {"うち家事消費等", out.household},
             {"期首商品(製品)棚卸高", cost.opening},
             {"仕入金額(製品製造原価)", cost.purchases},
             {"小計", cost.opening + cost.purchases},
             {"期末商品(製品)棚卸高", cost.closing},
             {"差引原価", cost.cost},
             {"差引金額", revenue - cost.cost}};
    Yen total = 0;
    for (const std::string& line : domain::statementExpenseLines(freeLines)) {
        // The lookup needs an entry for every listed line, so both calls must receive the same
        // freeLines.
        const Yen amount = out.expenses.byLine.at(line);
        lines.emplace_back(line, amount);
        total += amount;
    }
    lines.emplace_back("経費計", total);
    return out;
}

}  // namespace korvela::screens
