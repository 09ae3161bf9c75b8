#pragma once

#include <QByteArray>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Periods.h"
#include "Records.h"
#include "YearEnd.h"

// The XLSX workbooks: the full period workbook, the sales and the expenses workbooks.
namespace korvela::exports {

inline constexpr char YEN_FORMAT[] = "\"¥\"#,##0;[Red]-\"¥\"#,##0";
inline constexpr char COUNT_FORMAT[] = "#,##0";
inline constexpr char PERCENT_FORMAT[] = "0.00%";
inline constexpr char DATE_FORMAT[] = "yyyy/m/d";

// The year-end page as a workbook sheet: its figures, the closing stock and the
// statement's months and lines.
struct YearEndWorkbookInput {
    std::string companyName;
    std::string yearLabel;    // "2026年"
    std::string methodLabel;  // "最終仕入原価法"
    domain::CostOfSales cost;
    struct StockRow {
        std::string name;
        std::int64_t quantity = 0;
        Yen unitCost = 0;
        Yen value = 0;
        std::string note;  // "原価未設定", "在庫マイナス" or empty
    };
    std::vector<StockRow> stock;
    std::vector<domain::StatementMonth> months;
    std::vector<std::pair<std::string, Yen>> statementLines;
};

struct WorkbookInput {
    std::string companyName;
    std::string periodLabel;
    domain::PeriodStats stats;
    std::vector<SaleLine> saleLines;
    std::vector<Expense> expenses;
    std::vector<Product> products;
    std::map<RecordId, std::vector<ProductCostItem>> costItemsByProduct;
    std::map<RecordId, std::vector<ProductionBatch>> batchesByProduct;
    std::vector<Order> orders;
    std::vector<domain::RankingRow> ranking;
    std::vector<domain::MonthlySummaryRow> monthlySummary;
    std::unordered_map<RecordId, Yen> unitCosts;
    // The fiscal year the period ends in, as the year-end page shows it: a ninth sheet.
    std::optional<YearEndWorkbookInput> yearEnd;
};

// Each returns the workbook's bytes; `createdAt` is the creation time written into it.
QByteArray buildExcelWorkbook(const WorkbookInput& input, std::time_t createdAt);
QByteArray buildSalesWorkbook(const std::vector<SaleLine>& lines, std::time_t createdAt,
                              const std::string& title = "売上一覧");
QByteArray buildExpensesWorkbook(const std::vector<Expense>& expenses, std::time_t createdAt,
                                 const std::string& title = "経費一覧");
QByteArray buildYearEndWorkbook(const YearEndWorkbookInput& input, std::time_t createdAt);

}  // namespace korvela::exports
