/*
 * Computes the year-end figures: closing stock by quantity and value, purchases, cost of sales,
 * statement expense lines and household use. Quantities are replayed from movements and orders up
 * to a day, then priced by the latest lot or by a yearly average. Years already filed in the
 * snapshot are returned as filed and take precedence over any calculation; closing the books
 * builds a new set of such filings. Days are compared as ISO text throughout, so every date must
 * have the same year-month-day form.
 */
#include "YearEnd.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <unordered_set>

#include "CostModel.h"
#include "Dates.h"
#include "Format.h"
#include "Numbers.h"
#include "Snapshot.h"
#include "Stock.h"

namespace korvela::domain {

namespace {

// Stands in for a day that cannot be read. As text it sorts before ordinary dates, so a lot dated
// this way counts as already there on any later day.
constexpr std::string_view UNKNOWN_DAY = "0000-01-01";

std::string dayBefore(const std::string& day) {
    const auto date = parseDate(day);
    return date ? isoDate(addDays(*date, -1)) : std::string(UNKNOWN_DAY);
}

// The year before `year`: the twelve months up to its first day.
DateRange yearBefore(const DateRange& year) {
    const auto start = parseDate(year.start);
    if (!start) return {std::string(UNKNOWN_DAY), std::string(UNKNOWN_DAY)};
    // For a year starting 2025-04-01 this gives 2024-04-01 to 2025-03-31, so consecutive years
    // meet without a gap or an overlap.
    return {isoDate(addMonths(*start, -12)), dayBefore(year.start)};
}

Yen perPiece(Yen total, std::int64_t pieces) {
    // No pieces gives 0 instead of a division by zero. Otherwise the result is whole yen: 1000
    // over 3 pieces is 333, 1001 over 2 is 501.
    return pieces > 0 ? roundHalfUp(double(total) / double(pieces)) : 0;
}

// `missing` tells a cost nobody has entered apart from a real cost of 0.
struct UnitCost {
    Yen value = 0;
    bool missing = false;
};

Yen costItemsOf(const DataSnapshot& data, RecordId productId) {
    Yen sum = 0;
    if (const auto items = data.costItemsByProduct.find(productId);
        items != data.costItemsByProduct.end())
        for (const ProductCostItem& item : items->second) sum += item.unitAmount;
    return sum;
}

// What a piece carries besides its lot's cost: the per-piece cost items of a product costed
// by both, as the rest of the app counts a piece.
Yen besidesTheLot(const DataSnapshot& data, const Product& product) {
    return product.costMethod == CostMethod::Both ? costItemsOf(data, product.id) : 0;
}

// 最終仕入原価法: the latest lot on or before `day`, else the per-piece cost items.
UnitCost latestPurchaseCost(const DataSnapshot& data, const Product& product,
                            const std::string& day, const Clock& clock) {
    const RecordId productId = product.id;
    const ProductionBatch* latest = nullptr;
    std::string latestDay;
    if (const auto lots = data.batchesByProduct.find(productId);
        lots != data.batchesByProduct.end()) {
        for (const ProductionBatch& lot : lots->second) {
            // A lot without pieces has no cost per piece, so it cannot be the latest purchase even
            // if it is the newest record.
            if (lot.quantity <= 0) continue;
            const std::string on = lotDate(lot, clock);
            if (on > day) continue;
            // Lots of the same day are ranked by creation time and then by id, so the choice does
            // not depend on the order they are stored in.
            if (!latest || std::tie(on, lot.createdAt, lot.id) >
                               std::tie(latestDay, latest->createdAt, latest->id)) {
                latest = &lot;
                latestDay = on;
            }
        }
    }
    // A lot costing 10000 for 8 pieces gives 1250; a product costed by both methods with 200 of
    // cost items per piece then comes to 1450.
    if (latest)
        return {perPiece(batchTotalCost(*latest), latest->quantity) + besidesTheLot(data, product),
                false};
    const auto items = data.costItemsByProduct.find(productId);
    // Only an absent or empty list counts as missing. Items that add up to 0 are a known cost of
    // 0.
    if (items == data.costItemsByProduct.end() || items->second.empty()) return {0, true};
    return {costItemsOf(data, productId), false};
}

// The earliest business day any stock record holds: movements, sales and lots.
std::string earliestDay(const DataSnapshot& data, const Clock& clock) {
    // With no records at all this far date remains, which keeps callers from stepping back through
    // empty years.
    std::string earliest = "9999-12-31";
    for (const InventoryEntry& e : data.inventoryEntries)
        earliest = std::min(earliest, e.entryDate);
    for (const Order& o : data.orders) earliest = std::min(earliest, o.orderDate);
    for (const auto& [id, lots] : data.batchesByProduct)
        for (const ProductionBatch& lot : lots) earliest = std::min(earliest, lotDate(lot, clock));
    return earliest;
}

ClosingStock valueStock(const DataSnapshot& data,
                        const std::unordered_map<RecordId, std::int64_t>& onHand,
                        const std::function<UnitCost(const Product&)>& unitCostOf) {
    ClosingStock out;
    for (const Product& product : data.products) {
        const auto found = onHand.find(product.id);
        const std::int64_t quantity = found == onHand.end() ? 0 : found->second;
        // Products with nothing on hand get no row, and their unit cost is never asked for. The
        // callback therefore runs only for products that end up in the result.
        if (quantity == 0) continue;
        const UnitCost unit = unitCostOf(product);
        // Negative stock keeps its row and is flagged, but its value stays 0 so that it does not
        // lower the total.
        ClosingStockRow row{product.id, quantity, unit.value, 0, unit.missing, quantity < 0};
        if (quantity > 0) row.value = quantity * unit.value;
        out.total += row.value;
        out.rows.push_back(row);
    }
    return out;
}

// 総平均法, year after year from the first that holds a record: each year's opening value is
// the closing value of the year before.
ClosingStock totalAverageStock(const DataSnapshot& data, const FiledBooks& filed,
                               const DateRange& year, const Clock& clock) {
    std::vector<DateRange> years{year};
    const std::string first = earliestDay(data, clock);
    // The value of the lots' part alone: the cost items a piece also carries are added to
    // each year's average, not averaged in again.
    std::unordered_map<RecordId, Yen> openingValue, lotPart;
    // A filed year is where the chain starts: its closing value as filed opens the next.
    const FiledYear* start = nullptr;
    // Collects years newest first until one starts on or before the first record. For 2025 with a
    // first record on 2023-05-10, the list is 2025, 2024, 2023. The cap of 200 ends the walk if a
    // record carries an extremely early date.
    while (years.back().start > first && years.size() < 200) {
        const DateRange before = yearBefore(years.back());
        // The filed year itself is not added to the list: it is not recalculated, only its closing
        // value is carried over.
        if ((start = filed.year(before.start, before.end))) break;
        years.push_back(before);
    }
    if (start) {
        for (const Product& product : data.products)
            for (const ClosingStockRow& row : start->stock.rows)
                if (row.productId == product.id && row.quantity > 0)
                    openingValue[row.productId] =
                        std::max<Yen>(0, row.value - row.quantity * besidesTheLot(data, product));
    }
    ClosingStock closing;
    // Runs from the oldest year to the requested one, because each pass needs the opening values
    // left by the pass before. The last pass leaves the requested year's stock in `closing`.
    for (auto y = years.rbegin(); y != years.rend(); ++y) {
        const auto openingStock = stockOnDate(data, dayBefore(y->start));
        lotPart.clear();
        // Besides returning the full unit cost, the callback notes the lots' part of it in
        // `lotPart`, which the step after the valuation reads to open the next year.
        closing = valueStock(data, stockOnDate(data, y->end), [&](const Product& product) {
            const RecordId id = product.id;
            Yen lotCost = 0;
            std::int64_t lotPieces = 0;
            // A lot of no pieces with a cost (a reprint, a fee) still raises the average.
            if (const auto lots = data.batchesByProduct.find(id);
                lots != data.batchesByProduct.end())
                for (const ProductionBatch& lot : lots->second) {
                    if (lot.quantity < 0 || !isInRange(lotDate(lot, clock), *y)) continue;
                    lotCost += batchTotalCost(lot);
                    lotPieces += lot.quantity;
                }
            const auto q = openingStock.find(id);
            // Oversold opening stock counts as no pieces; a negative number would shrink the
            // divisor and inflate the average.
            const std::int64_t opening =
                q == openingStock.end() ? 0 : std::max<std::int64_t>(0, q->second);
            const auto v = openingValue.find(id);
            const Yen value = v == openingValue.end() ? 0 : v->second;
            // Opening pieces with no value and no new lots would average to 0, so that case falls
            // through to the latest purchase cost instead.
            if (opening + lotPieces > 0 && (lotPieces > 0 || value > 0)) {
                // Opening 10 pieces worth 10000 plus a lot of 30 for 36000 gives 46000 over 40
                // pieces, or 1150 each.
                const Yen unit = perPiece(value + lotCost, opening + lotPieces);
                lotPart[id] = unit;
                return UnitCost{unit + besidesTheLot(data, product), false};
            }
            const UnitCost latest = latestPurchaseCost(data, product, y->end, clock);
            // The cost items are taken off again here, since the next year adds them on its own. A
            // missing cost leaves no entry, so the next year opens without a value for that
            // product.
            if (!latest.missing) lotPart[id] = latest.value - besidesTheLot(data, product);
            return latest;
        });
        // Replaced as a whole, not updated: a product that closed the year at zero has no row and
        // must not carry an older value forward.
        openingValue.clear();
        for (const ClosingStockRow& row : closing.rows) {
            const auto part = lotPart.find(row.productId);
            if (part != lotPart.end())
                openingValue[row.productId] =
                    std::max<std::int64_t>(0, row.quantity) * part->second;
        }
    }
    return closing;
}

// Used for a category without a valid choice of its own. The map is built on the first call and
// shared afterwards.
const std::map<std::string, std::string, std::less<>>& defaultLines() {
    static const std::map<std::string, std::string, std::less<>> lines = {
        {"製造", "外注工賃"},   {"印刷", "外注工賃"},       {"刺繍", "外注工賃"},
        {"外注費", "外注工賃"}, {"タグ", "消耗品費"},       {"梱包材", "荷造運賃"},
        {"送料", "荷造運賃"},   {"広告", "広告宣伝費"},     {"SNS", "広告宣伝費"},
        {"撮影", "広告宣伝費"}, {"Shopify", "通信費"},      {"ドメイン", "通信費"},
        {"サーバー", "通信費"}, {"ソフトウェア", "通信費"}, {"カメラ", "消耗品費"},
        {"機材", "消耗品費"},   {"交通費", "旅費交通費"},   {"その他", "雑費"},
    };
    return lines;
}

bool isStatementLine(std::string_view line) {
    return std::find(STATEMENT_EXPENSE_LINES.begin(), STATEMENT_EXPENSE_LINES.end(), line) !=
           STATEMENT_EXPENSE_LINES.end();
}

}  // namespace

// Start month 4 and year 2025 give 2025-04-01 to 2026-03-31. A month outside 1 to 12 is moved to
// the nearer end, so the date is always a real one.
DateRange fiscalYearOf(int startMonth, int year) {
    const int month = std::clamp(startMonth, 1, 12);
    const Date start{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                     std::chrono::day{1}};
    return {isoDate(start), isoDate(addDays(addMonths(start, 12), -1))};
}

// Replays all movements and revenue orders up to and including `day`. Passing the eve of a year
// therefore gives its opening stock. Entries may be zero or negative, and a product without
// records has none.
std::unordered_map<RecordId, std::int64_t> stockOnDate(const DataSnapshot& data,
                                                       std::string_view day) {
    std::unordered_map<RecordId, std::int64_t> onHand;
    for (const InventoryEntry& e : data.inventoryEntries)
        if (e.entryDate <= day) onHand[e.productId] += stockDelta(e.type, e.quantity);
    for (const Order& order : data.orders) {
        if (order.orderDate > day || !isRevenueStatus(order.status)) continue;
        for (const OrderItem& item : order.items) onHand[item.productId] -= item.quantity;
    }
    return onHand;
}

StockValuation readStockValuation(const SharedSettings& settings) {
    const auto found = settings.find(std::string(STOCK_VALUATION_KEY));
    // Only the exact text "average" selects the average method; an absent or unknown setting means
    // latest purchase. valuationKey writes the matching texts.
    return found != settings.end() && found->second == "average" ? StockValuation::TotalAverage
                                                                 : StockValuation::LatestPurchase;
}

// The production day decides when it can be read; otherwise the local calendar day of the record's
// creation is used. Every assignment of a lot to a year or to closed books goes through here, so
// they agree on the same day.
std::string lotDate(const ProductionBatch& lot, const Clock& clock) {
    if (const auto day = parseDate(lot.producedOn)) return isoDate(*day);
    const auto local = localWallClock(lot.createdAt, clock);
    if (!local) return std::string(UNKNOWN_DAY);
    return isoDate(Date{std::chrono::floor<std::chrono::days>(*local)});
}

namespace {

// `filed` is passed apart from `data` so that fileBooks can supply the books it is still building.
// A filed year is returned before the method is looked at, so changing the method leaves filed
// years as they were.
ClosingStock closingStockWith(const DataSnapshot& data, const FiledBooks& filed,
                              const DateRange& year, StockValuation method, const Clock& clock) {
    if (const FiledYear* f = filed.year(year.start, year.end)) return f->stock;
    if (method == StockValuation::TotalAverage) return totalAverageStock(data, filed, year, clock);
    return valueStock(data, stockOnDate(data, year.end), [&](const Product& product) {
        return latestPurchaseCost(data, product, year.end, clock);
    });
}

}  // namespace

ClosingStock closingStock(const DataSnapshot& data, const DateRange& year, StockValuation method,
                          const Clock& clock) {
    return closingStockWith(data, data.filed, year, method, clock);
}

std::string_view valuationKey(StockValuation method) {
    return method == StockValuation::TotalAverage ? "average" : "latest";
}

const FiledYear* filedYear(const DataSnapshot& data, const DateRange& year) {
    return data.filed.year(year.start, year.end);
}

// Builds the complete new set of filed books and returns it, leaving the snapshot untouched. An
// empty `closing` means no books are closed, and the result is empty.
FiledBooks fileBooks(const DataSnapshot& data, std::string_view closedBefore,
                     std::string_view closing, int startMonth, StockValuation method,
                     const Clock& clock) {
    FiledBooks out;
    if (closing.empty()) return out;
    // What stays filed: what lay in the books closed before and stays closed now. Moving
    // the day back reopens the rest, to be filed again at the next close.
    const std::string_view kept = std::min(closedBefore, closing);
    for (const FiledCosts& period : data.filed.costs)
        if (!kept.empty() && period.through <= kept) out.costs.push_back(period);
    for (const FiledYear& y : data.filed.years)
        if (!kept.empty() && y.end <= kept) out.years.push_back(y);
    // The sales up to the new day carry the unit costs shown now.
    if (out.costs.empty() || out.costs.back().through < closing)
        out.costs.push_back({std::string(closing), data.unitCosts});
    // Each fiscal year that ends on or before the day, from the first that holds a record,
    // with its closing stock as the year-end page shows it now.
    const auto first = parseDate(earliestDay(data, clock));
    const auto last = parseDate(closing);
    if (!first || !last) return out;
    const int month = std::clamp(startMonth, 1, 12);
    int year = fiscalYearContaining(month, *first);
    for (int guard = 0; guard < 200; ++guard, ++year) {
        const DateRange range = fiscalYearOf(month, year);
        // A fiscal year still running on the closing day is not filed, even though its records up
        // to that day are closed.
        if (range.end > closing) break;
        // A year kept from before retains its stock and method.
        if (out.year(range.start, range.end)) continue;
        // Passes `out`, not the snapshot's own filings, so each year filed in this loop opens the
        // next one, and a reopened year is calculated afresh instead of being read back from its
        // old filing.
        out.years.push_back({range.start, range.end, std::string(valuationKey(method)),
                             closingStockWith(data, out, range, method, clock)});
    }
    return out;
}

namespace {

// Visits each purchase of `range` with its day and amount: the lots recorded then and the
// purchase expenses not tied to a lot (a purchase tied to a lot is one of the lot's costs).
template <typename Visit>
void forEachPurchase(const DataSnapshot& data, const DateRange& range, const Clock& clock,
                     Visit&& visit) {
    for (const auto& [id, lots] : data.batchesByProduct)
        for (const ProductionBatch& lot : lots)
            if (const std::string day = lotDate(lot, clock); isInRange(day, range))
                visit(day, batchTotalCost(lot));
    // A lot of 50000 with a tied payment of 50000 counts once, through the lot. An expense without
    // a category never matches the purchase category.
    for (const Expense& e : data.expenses)
        if (isInRange(e.expenseDate, range) && !paysForLot(e) &&
            e.categoryName == PURCHASE_CATEGORY)
            visit(e.expenseDate, e.amount);
}

Yen purchasesIn(const DataSnapshot& data, const DateRange& range, const Clock& clock) {
    Yen total = 0;
    forEachPurchase(data, range, clock, [&](const std::string&, Yen amount) { total += amount; });
    return total;
}

}  // namespace

// Besides purchases, these are the categories that defaultLines assigns to 外注工賃.
bool paysForProduction(std::string_view category) {
    static constexpr std::string_view CATEGORIES[] = {PURCHASE_CATEGORY, "製造", "印刷", "刺繍",
                                                      "外注費"};
    return std::find(std::begin(CATEGORIES), std::end(CATEGORIES), category) !=
           std::end(CATEGORIES);
}

std::vector<LotChoice> lotChoices(const DataSnapshot& data, const Clock& clock) {
    struct Dated {
        std::string day;
        const ProductionBatch* lot;
        const Product* product;
    };
    std::vector<Dated> lots;
    for (const Product& product : data.products)
        if (const auto found = data.batchesByProduct.find(product.id);
            found != data.batchesByProduct.end())
            for (const ProductionBatch& lot : found->second)
                lots.push_back({lotDate(lot, clock), &lot, &product});
    // Newest day first, and the higher lot id first within a day. Sorting comes before the labels
    // are built because it needs the ISO day, not its Japanese form.
    std::stable_sort(lots.begin(), lots.end(), [](const Dated& a, const Dated& b) {
        return std::tie(a.day, a.lot->id) > std::tie(b.day, b.lot->id);
    });
    std::vector<LotChoice> out;
    out.reserve(lots.size());
    for (const Dated& d : lots)
        out.push_back({d.lot->id, d.product->id,
                       d.product->name + " ・ " + d.lot->batchName + "（" + formatDateJa(d.day) +
                           "・" + formatYen(double(batchTotalCost(*d.lot))) + "）"});
    return out;
}

// The result points into `data`, so the snapshot must outlive it.
PurchaseTies purchaseTies(const DataSnapshot& data, const DateRange& year, const Clock& clock) {
    PurchaseTies out;
    std::unordered_set<RecordId> paid;
    for (const Expense& e : data.expenses) {
        // Ties are gathered from expenses of every date, before the lots are looked at: a lot made
        // this year but paid for in another is not reported as unpaid.
        if (e.batchId) paid.insert(*e.batchId);
        if (isInRange(e.expenseDate, year) && !e.batchId && e.categoryName == PURCHASE_CATEGORY)
            out.untiedPurchases.push_back(&e);
    }
    for (const Product& product : data.products)
        if (const auto found = data.batchesByProduct.find(product.id);
            found != data.batchesByProduct.end())
            for (const ProductionBatch& lot : found->second)
                if (isInRange(lotDate(lot, clock), year) && !paid.contains(lot.id) &&
                    batchTotalCost(lot) > 0)
                    out.unpaidLots.push_back(&lot);
    return out;
}

// Returns twelve months in fiscal order, with zeros where nothing happened, or an empty list when
// the year's start cannot be read.
std::vector<StatementMonth> statementMonths(const DataSnapshot& data, const DateRange& year,
                                            const Clock& clock) {
    std::vector<StatementMonth> months;
    const auto start = parseDate(year.start);
    if (!start) return months;
    // One pass for the year's revenue and one for its purchases, by month: a pass per month
    // read the books twelve times over.
    for (int i = 0; i < 12; ++i) months.push_back({isoDate(addMonths(*start, i)).substr(0, 7)});
    // Matches on the leading "YYYY-MM", so it takes both a full day and a summary row's month. A
    // month outside the year gives null and is skipped.
    const auto monthOf = [&](std::string_view day) -> StatementMonth* {
        const auto found = std::find_if(months.begin(), months.end(),
                                        [&](const auto& m) { return day.substr(0, 7) == m.month; });
        return found == months.end() ? nullptr : &*found;
    };
    for (const MonthlySummaryRow& row : buildMonthlySummary(data, year))
        if (StatementMonth* m = monthOf(row.month)) m->revenue = row.revenue;
    forEachPurchase(data, year, clock, [&](const std::string& day, Yen amount) {
        if (StatementMonth* m = monthOf(day)) m->purchases += amount;
    });
    return months;
}

CostOfSales costOfSales(const DataSnapshot& data, int startMonth, int year, StockValuation method,
                        const Clock& clock) {
    return costOfSales(data, startMonth, year, method,
                       closingStock(data, fiscalYearOf(startMonth, year), method, clock), clock);
}

// For callers that already hold the year's closing stock, which saves valuing it again. `closing`
// must belong to the same year and method, as nothing here checks it.
CostOfSales costOfSales(const DataSnapshot& data, int startMonth, int year, StockValuation method,
                        const ClosingStock& closing, const Clock& clock) {
    CostOfSales out;
    // A filed year's closing stock opens the next as filed, whatever the method now.
    out.opening = closingStock(data, fiscalYearOf(startMonth, year - 1), method, clock).total;
    out.purchases = purchasesIn(data, fiscalYearOf(startMonth, year), clock);
    out.closing = closing.total;
    // Opening 100000 plus purchases 300000 less closing 120000 gives a cost of 280000.
    out.cost = out.opening + out.purchases - out.closing;
    return out;
}

// 雑費 must stay last: statementExpenseLines takes the final entry off and puts it back after the
// free lines.
const std::vector<std::string_view> STATEMENT_EXPENSE_LINES = {
    "租税公課",   "荷造運賃",   "水道光熱費", "旅費交通費", "通信費",     "広告宣伝費",
    "接待交際費", "損害保険料", "修繕費",     "消耗品費",   "減価償却費", "福利厚生費",
    "給料賃金",   "外注工賃",   "利子割引料", "地代家賃",   "貸倒金",     "雑費"};

std::vector<std::string> readFreeLines(const SharedSettings& settings) {
    const auto found = settings.find(std::string(STATEMENT_FREE_LINES_KEY));
    // A setting never saved yields the fees line, while one saved as empty text yields no lines,
    // so a user can remove them all.
    if (found == settings.end()) return {std::string(FEES_LINE)};
    std::vector<std::string> lines;
    std::string_view text = found->second;
    while (!text.empty() && lines.size() < MAX_FREE_LINES) {
        // The last line may lack a newline; the search then fails and the end of the text is used.
        // "A\nA\nB" yields A and B, and skipped names do not count towards the limit.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        // A name that is a printed line already, or said twice, adds no line.
        if (line.empty() || isStatementLine(line) ||
            std::find(lines.begin(), lines.end(), line) != lines.end())
            continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string freeLinesText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::vector<std::string> statementExpenseLines(const std::vector<std::string>& freeLines) {
    std::vector<std::string> lines(STATEMENT_EXPENSE_LINES.begin(),
                                   STATEMENT_EXPENSE_LINES.end() - 1);
    lines.insert(lines.end(), freeLines.begin(), freeLines.end());
    lines.push_back(std::string(STATEMENT_EXPENSE_LINES.back()));
    return lines;
}

// A chosen line counts only while it is still printed or among the free lines. Once a free line is
// removed, its categories fall back to their default, or to no line at all.
std::optional<std::string> statementLineOf(const std::string& category,
                                           const std::map<std::string, std::string>& chosen,
                                           const std::vector<std::string>& freeLines) {
    if (const auto own = chosen.find(category);
        own != chosen.end() &&
        (isStatementLine(own->second) ||
         std::find(freeLines.begin(), freeLines.end(), own->second) != freeLines.end()))
        return own->second;
    if (const auto line = defaultLines().find(category); line != defaultLines().end())
        return line->second;
    return std::nullopt;
}

StatementExpenses statementExpenses(const DataSnapshot& data, const DateRange& year,
                                    const std::map<std::string, std::string>& chosen,
                                    const std::vector<std::string>& freeLines) {
    StatementExpenses out;
    // Every line starts at 0, so lines without spending still appear in the result.
    for (const std::string& line : statementExpenseLines(freeLines)) out.byLine[line] = 0;
    for (const Expense& e : data.expenses) {
        // Payments tied to a lot, and the purchase category below, are left out because they reach
        // the statement through the cost of sales.
        if (!isInRange(e.expenseDate, year) || paysForLot(e)) continue;
        if (!e.categoryName) {
            // This amount is also part of 雑費, so it must not be added to the lines again.
            out.uncategorised += e.amount;
            out.byLine["雑費"] += e.amount;
            continue;
        }
        if (*e.categoryName == PURCHASE_CATEGORY) continue;
        const std::optional<std::string> line = statementLineOf(*e.categoryName, chosen, freeLines);
        // Each unmapped category is listed once, while all its amounts go to 雑費: expenses of 3000
        // and 2000 give one name and add 5000.
        if (!line && std::find(out.unmapped.begin(), out.unmapped.end(), *e.categoryName) ==
                         out.unmapped.end())
            out.unmapped.push_back(*e.categoryName);
        out.byLine[line.value_or("雑費")] += e.amount;
    }
    // The orders' payment fees are an expense of the year too, booked as 支払手数料.
    for (const Order& order : data.orders)
        if (isInRange(order.orderDate, year) && isRevenueStatus(order.status))
            out.fees += order.paymentFee;
    const bool feesLine =
        std::find(freeLines.begin(), freeLines.end(), FEES_LINE) != freeLines.end();
    // `fees` repeats an amount already contained in this line; it is not a further expense.
    out.byLine[feesLine ? std::string(FEES_LINE) : std::string("雑費")] += out.fees;
    return out;
}

Yen householdUseValue(Yen unitCost, Yen price) {
    // Seventy percent of the price, rounded up in whole yen: 1001 gives 7016 / 10 = 701. The
    // higher of this and the unit cost is used, so a piece costing 1200 and priced 3000 counts as
    // 2100.
    const Yen seventy = price > 0 ? (price * 7 + 9) / 10 : 0;
    return std::max(unitCost, seventy);
}

Yen householdUseIn(const DataSnapshot& data, const DateRange& year) {
    Yen total = 0;
    for (const InventoryEntry& e : data.inventoryEntries) {
        if (e.type != StockMovement::Household || !isInRange(e.entryDate, year)) continue;
        const auto product = std::find_if(data.products.begin(), data.products.end(),
                                          [&](const Product& p) { return p.id == e.productId; });
        const Yen price = product == data.products.end() ? 0 : product->price;
        // The absolute quantity makes the value positive whichever sign the movement was stored
        // with. The unit cost is the one for the movement's own day, so entries in a filed period
        // keep their filed cost; a product no longer listed has price 0 and is valued at cost
        // alone.
        total += std::llabs(e.quantity) *
                 householdUseValue(data.unitCostOn(e.productId, e.entryDate), price);
    }
    return total;
}

bool inClosedBooks(std::string_view closed, std::string_view day) {
    // The closing day itself is closed. The cut to ten characters drops a time part, without which
    // "2025-03-31T10:00" would sort after "2025-03-31" and stay open.
    return !closed.empty() && !day.empty() && day.substr(0, 10) <= closed;
}

ClosedRecordCounts closedRecordCounts(const DataSnapshot& data, std::string_view through,
                                      const Clock& clock) {
    ClosedRecordCounts out;
    const auto closes = [&](std::string_view day) { return inClosedBooks(through, day); };
    // Each check adds 1 when true and 0 when false. An empty `through` closes nothing, so all
    // counts stay 0.
    for (const Order& o : data.orders) out.orders += closes(o.orderDate);
    for (const Expense& e : data.expenses) out.expenses += closes(e.expenseDate);
    for (const auto& [id, lots] : data.batchesByProduct)
        for (const ProductionBatch& lot : lots) out.lots += closes(lotDate(lot, clock));
    for (const InventoryEntry& e : data.inventoryEntries) out.movements += closes(e.entryDate);
    for (const Draw& d : data.draws) out.draws += closes(d.drawDate);
    return out;
}

}  // namespace korvela::domain
