#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Clock.h"
#include "FiledBooks.h"
#include "Periods.h"
#include "Records.h"

namespace korvela::domain {

struct DataSnapshot;

// The figures of a year end: the stock on hand, its value, the cost of sales carried into
// the blue-return statement and the year's expenses by the statement's lines.

// The fiscal year that starts in `year` at `startMonth` (1–12) and ends the day before the
// same month a year later.
DateRange fiscalYearOf(int startMonth, int year);

// Pieces of each product on hand at the end of `day`: the stock movements dated on or before
// it, less the pieces of paid and pending orders dated on or before it, as the stock page
// counts them. Products without movements or sales are absent.
std::unordered_map<RecordId, std::int64_t> stockOnDate(const DataSnapshot& data,
                                                       std::string_view day);

enum class StockValuation {
    LatestPurchase,  // 最終仕入原価法: the unit cost of the latest lot on or before the day
    TotalAverage,    // 総平均法: (opening value + the year's lots) ÷ (opening + their pieces)
};
// The shared setting that holds the method; latest purchase unless it says "average".
inline constexpr std::string_view STOCK_VALUATION_KEY = "stock_valuation_method";
StockValuation readStockValuation(const SharedSettings& settings);

// The business day of a lot: the day it was made or bought, or for a lot from before lots
// had days, the local date it was recorded.
std::string lotDate(const ProductionBatch& lot, const Clock& clock);

// The stock at the last day of `year` valued by `method`; a filed year as it was filed.
ClosingStock closingStock(const DataSnapshot& data, const DateRange& year, StockValuation method,
                          const Clock& clock);

// The method's name in the setting and in what is filed: "latest" or "average".
std::string_view valuationKey(StockValuation method);

// The year as filed at the closing day; null for a year not closed.
const FiledYear* filedYear(const DataSnapshot& data, const DateRange& year);

// What moving the closing day from `closedBefore` to `closing` files (both may be empty):
// what stays closed keeps what was filed for it; the sales up to the new day get the unit
// costs shown now, and each fiscal year ending on or before it its closing stock as shown.
// An empty `closing` files nothing.
FiledBooks fileBooks(const DataSnapshot& data, std::string_view closedBefore,
                     std::string_view closing, int startMonth, StockValuation method,
                     const Clock& clock);

// 売上原価 = 期首商品棚卸高 + 仕入金額 − 期末商品棚卸高.
struct CostOfSales {
    Yen opening = 0;    // the previous year's closing stock
    Yen purchases = 0;  // the year's lots and purchase expenses not tied to a lot
    Yen closing = 0;
    Yen cost = 0;
};
// The purchase category: its expenses count as 仕入金額, not as an expense line.
inline constexpr std::string_view PURCHASE_CATEGORY = "商品仕入";
CostOfSales costOfSales(const DataSnapshot& data, int startMonth, int year, StockValuation method,
                        const Clock& clock);
// The same, from the year's closing stock already valued by `method`.
CostOfSales costOfSales(const DataSnapshot& data, int startMonth, int year, StockValuation method,
                        const ClosingStock& closing, const Clock& clock);

// The categories a production lot is paid under: the purchase category and those of making
// goods. Their expenses can name the lot they pay.
bool paysForProduction(std::string_view category);

// A lot as the expense form offers it: "商品 ・ ロット（2026年3月5日・¥12,000）".
struct LotChoice {
    RecordId lotId = 0;
    RecordId productId = 0;
    std::string label;
};
// Every lot, the latest made first.
std::vector<LotChoice> lotChoices(const DataSnapshot& data, const Clock& clock);

// What of a year's purchases is not tied: lots no payment names (bought on credit, or the
// payment not yet linked) and purchase expenses that name no lot (each a purchase on its own,
// or a lot's payment counted twice).
struct PurchaseTies {
    std::vector<const ProductionBatch*> unpaidLots;
    std::vector<const Expense*> untiedPurchases;
};
PurchaseTies purchaseTies(const DataSnapshot& data, const DateRange& year, const Clock& clock);

// One month of the statement's 月別売上(収入)金額及び仕入金額.
struct StatementMonth {
    std::string month;  // "2026-01"
    Yen revenue = 0;    // the month's total revenue, as the reports count it
    Yen purchases = 0;  // its lots and purchase expenses not tied to a lot
};
// The twelve months of `year`, in order; their purchases add up to the year's.
std::vector<StatementMonth> statementMonths(const DataSnapshot& data, const DateRange& year,
                                            const Clock& clock);

// The expense lines printed on the blue-return statement, in its order; the last is 雑費.
extern const std::vector<std::string_view> STATEMENT_EXPENSE_LINES;
// The form's blank lines (㉕–㉚) the owner names: at most six, 支払手数料 among them by default,
// where the orders' payment fees go. Kept one name a line in a shared setting.
inline constexpr std::string_view FEES_LINE = "支払手数料";
inline constexpr std::string_view STATEMENT_FREE_LINES_KEY = "statement_free_lines";
inline constexpr std::size_t MAX_FREE_LINES = 6;
std::vector<std::string> readFreeLines(const SharedSettings& settings);
std::string freeLinesText(const std::vector<std::string>& lines);
// Every expense line in the form's order: the printed ones up to 貸倒金, the free ones, 雑費.
std::vector<std::string> statementExpenseLines(const std::vector<std::string>& freeLines);
// The line a category goes to: the owner's choice (a printed or free line), else the default
// for the system categories; none for a category that has neither (it counts under 雑費 until
// mapped).
std::optional<std::string> statementLineOf(const std::string& category,
                                           const std::map<std::string, std::string>& chosen,
                                           const std::vector<std::string>& freeLines = {});

struct StatementExpenses {
    std::map<std::string, Yen> byLine;  // every line of statementExpenseLines, 0 included
    std::vector<std::string> unmapped;  // categories counted under 雑費 for want of a line
    Yen uncategorised = 0;              // expenses without a category, under 雑費 too
    Yen fees = 0;                       // the orders' payment fees (支払手数料, else 雑費)
};
// The year's expenses by statement line, purchases left out (they are 仕入金額), and the
// payment fees of its orders.
StatementExpenses statementExpenses(const DataSnapshot& data, const DateRange& year,
                                    const std::map<std::string, std::string>& chosen,
                                    const std::vector<std::string>& freeLines = {});

// 家事消費・贈答: goods taken for own use or given away are revenue at the larger of the
// piece's cost and 70 % of its normal price (所得税基本通達39-1, 39-2), the 70 % rounded up so
// that it is never below.
Yen householdUseValue(Yen unitCost, Yen price);
// The year's 家事消費等: each such stock movement at that value a piece, the cost as its day's
// sales carry it.
Yen householdUseIn(const DataSnapshot& data, const DateRange& year);

// What a closing day closes: the records of each kind dated on or before it.
struct ClosedRecordCounts {
    std::int64_t orders = 0;
    std::int64_t expenses = 0;
    std::int64_t lots = 0;
    std::int64_t movements = 0;
    std::int64_t draws = 0;
};
// Whether `day` (a record's date; only its first ten characters count) falls on or before
// the closing day `closed`: never while no day is closed, nor for a record without a date.
bool inClosedBooks(std::string_view closed, std::string_view day);
ClosedRecordCounts closedRecordCounts(const DataSnapshot& data, std::string_view through,
                                      const Clock& clock);

}  // namespace korvela::domain
