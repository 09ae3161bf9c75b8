#include <gtest/gtest.h>

#include "Allocation.h"
#include "Dates.h"
#include "Fixtures.h"
#include "YearEnd.h"

using namespace korvela;
using namespace korvela::domain;
using korvela::testing::expense;
using korvela::testing::line;
using korvela::testing::order;

namespace {

// Tokyo: a lot recorded at 2026-03-31T20:00Z is a lot of 1 April there.
const FixedClock TOKYO = korvela::testing::tokyoNoon(2027, 1, 3);

InventoryEntry stockIn(RecordId product, std::string date, std::int64_t pieces,
                       StockMovement type = StockMovement::In) {
    InventoryEntry e;
    e.productId = product;
    e.entryDate = std::move(date);
    e.type = type;
    e.quantity = pieces;
    return e;
}

ProductionBatch lot(RecordId id, RecordId product, std::string recordedAt, std::int64_t pieces,
                    Yen cost) {
    ProductionBatch b;
    b.id = id;
    b.productId = product;
    b.quantity = pieces;
    b.createdAt = std::move(recordedAt);
    b.costItems = {{1, id, "製造", cost, 0}};
    return b;
}

DataSnapshot books(std::vector<RecordId> products) {
    DataSnapshot data;
    for (RecordId id : products) {
        Product p;
        p.id = id;
        p.name = "商品" + std::to_string(id);
        data.products.push_back(p);
    }
    return data;
}

}  // namespace

// The worked example: 12 pieces for ¥12,000, 11 sold, one left.
TEST(YearEnd, OneLotElevenSoldLeavesOnePieceAtItsCost) {
    DataSnapshot data = books({1});
    data.inventoryEntries = {stockIn(1, "2026-03-01", 12)};
    data.batchesByProduct[1] = {lot(7, 1, "2026-03-01T01:00:00.000Z", 12, 12000)};
    data.orders = {order(1, "2026-05-10", {line(1, 11, 2000)})};
    for (StockValuation method : {StockValuation::LatestPurchase, StockValuation::TotalAverage}) {
        const ClosingStock closing = closingStock(data, fiscalYearOf(1, 2026), method, TOKYO);
        ASSERT_EQ(closing.rows.size(), 1u);
        EXPECT_EQ(closing.rows[0].quantity, 1);
        EXPECT_EQ(closing.rows[0].unitCost, 1000);
        EXPECT_EQ(closing.total, 1000);
        const CostOfSales cost = costOfSales(data, 1, 2026, method, TOKYO);
        EXPECT_EQ(cost.opening, 0);
        EXPECT_EQ(cost.purchases, 12000);
        EXPECT_EQ(cost.closing, 1000);
        EXPECT_EQ(cost.cost, 11000);
    }
}

TEST(YearEnd, StockOnADayCountsWhatHappenedUpToItsEnd) {
    DataSnapshot data = books({1, 2});
    data.inventoryEntries = {
        stockIn(1, "2026-01-05", 50), stockIn(1, "2026-12-31", 5), stockIn(1, "2027-01-01", 100),
        stockIn(1, "2026-06-01", 2, StockMovement::Damage), stockIn(2, "2026-02-01", 3)};
    data.orders = {order(1, "2026-12-31", {line(1, 4, 100)}),
                   order(2, "2027-01-01", {line(1, 9, 100)}),
                   order(3, "2026-07-01", {line(1, 6, 100)}, 0, 0, 0, OrderStatus::Pending),
                   order(4, "2026-07-02", {line(1, 8, 100)}, 0, 0, 0, OrderStatus::Cancelled),
                   order(5, "2026-07-03", {line(2, 5, 100)}, 0, 0, 0, OrderStatus::Refunded)};
    const auto onHand = stockOnDate(data, "2026-12-31");
    EXPECT_EQ(onHand.at(1), 50 + 5 - 2 - 4 - 6);  // the day's own movement and sale count
    EXPECT_EQ(onHand.at(2), 3);                   // a refunded order takes nothing
}

// Each method on a table of books: several lots, a lot after the day, no lot, neither a lot
// nor cost items, and more sold than came in.
TEST(YearEnd, ClosingStockByEachMethod) {
    DataSnapshot data = books({1, 2, 3, 4, 5});
    data.inventoryEntries = {stockIn(1, "2026-01-10", 22), stockIn(2, "2026-01-10", 10),
                             stockIn(3, "2026-01-10", 4), stockIn(4, "2026-01-10", 6),
                             stockIn(5, "2026-01-10", 2)};
    data.orders = {order(1, "2026-08-01", {line(1, 12, 3000), line(5, 5, 100)})};
    // Product 1: ¥1,000 a piece in February, ¥1,500 in June.
    data.batchesByProduct[1] = {lot(11, 1, "2026-02-01T03:00:00.000Z", 12, 12000),
                                lot(12, 1, "2026-06-01T03:00:00.000Z", 10, 15000)};
    // Product 2: its only lot is recorded on 1 January in Tokyo: after the year's last day.
    data.batchesByProduct[2] = {lot(21, 2, "2026-12-31T16:00:00.000Z", 10, 30000)};
    data.costItemsByProduct[2] = {{1, 2, "本体", 700, 0}};
    data.costItemsByProduct[3] = {{1, 3, "本体", 450, 0}, {2, 3, "タグ", 50, 1}};

    const struct {
        StockValuation method;
        Yen unit1;
        Yen total;
    } cases[] = {
        // Latest: 10 × 1,500; 10 × 700 (cost items); 4 × 500; 0; the negative counts 0.
        {StockValuation::LatestPurchase, 1500, 15000 + 7000 + 2000},
        // Average: 27,000 ÷ 22 = 1,227.27 → 1,227 a piece.
        {StockValuation::TotalAverage, 1227, 12270 + 7000 + 2000},
    };
    for (const auto& c : cases) {
        const ClosingStock closing = closingStock(data, fiscalYearOf(1, 2026), c.method, TOKYO);
        ASSERT_EQ(closing.rows.size(), 5u);
        EXPECT_EQ(closing.rows[0].quantity, 10);
        EXPECT_EQ(closing.rows[0].unitCost, c.unit1);
        EXPECT_EQ(closing.rows[1].unitCost, 700);
        EXPECT_EQ(closing.rows[2].unitCost, 500);
        EXPECT_TRUE(closing.rows[3].costMissing);
        EXPECT_EQ(closing.rows[3].value, 0);
        EXPECT_EQ(closing.rows[4].quantity, -3);
        EXPECT_TRUE(closing.rows[4].negative);
        EXPECT_EQ(closing.rows[4].value, 0);
        EXPECT_EQ(closing.total, c.total);
    }
}

// Two years: the second opens with the first's closing stock, and the average of the second
// takes that value with the year's own lots.
TEST(YearEnd, CostOfSalesCarriesTheClosingStockIntoTheNextYear) {
    DataSnapshot data = books({1});
    data.inventoryEntries = {stockIn(1, "2026-02-01", 12), stockIn(1, "2027-02-01", 10)};
    data.batchesByProduct[1] = {lot(1, 1, "2026-02-01T03:00:00.000Z", 12, 12000),
                                lot(2, 1, "2027-02-01T03:00:00.000Z", 10, 20000)};
    data.orders = {order(1, "2026-06-01", {line(1, 10, 3000)}),
                   order(2, "2027-06-01", {line(1, 8, 3000)})};
    // A purchase expense not tied to a lot is 仕入; one tied to a lot is in the lot already.
    data.expenses = {expense(1, "2027-03-01", 3000, "商品仕入"),
                     expense(2, "2027-03-02", 9999, "商品仕入")};
    data.expenses[1].batchId = 2;

    const CostOfSales latest2026 =
        costOfSales(data, 1, 2026, StockValuation::LatestPurchase, TOKYO);
    EXPECT_EQ(latest2026.closing, 2000);  // 2 × 1,000
    EXPECT_EQ(latest2026.cost, 10000);
    const CostOfSales latest2027 =
        costOfSales(data, 1, 2027, StockValuation::LatestPurchase, TOKYO);
    EXPECT_EQ(latest2027.opening, 2000);
    EXPECT_EQ(latest2027.purchases, 20000 + 3000);
    EXPECT_EQ(latest2027.closing, 4 * 2000);
    EXPECT_EQ(latest2027.cost, 2000 + 23000 - 8000);

    // Average in 2027: (2,000 + 20,000) ÷ (2 + 10) = 1,833.33 → 1,833 a piece, 4 left.
    const CostOfSales average2027 = costOfSales(data, 1, 2027, StockValuation::TotalAverage, TOKYO);
    EXPECT_EQ(average2027.opening, 2000);
    EXPECT_EQ(average2027.closing, 4 * 1833);

    // The statement's months add up to the year.
    const std::vector<StatementMonth> months = statementMonths(data, fiscalYearOf(1, 2027), TOKYO);
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months[1].month, "2027-02");
    EXPECT_EQ(months[1].purchases, 20000);
    EXPECT_EQ(months[2].purchases, 3000);
    EXPECT_EQ(months[5].revenue, 24000);
    Yen purchases = 0;
    for (const StatementMonth& m : months) {
        purchases += m.purchases;
        // Each month's revenue as the reports count it for that month alone.
        const std::string first = m.month + "-01";
        const DateRange month{first, isoDate(lastOfMonth(*parseDate(first)))};
        EXPECT_EQ(m.revenue, periodStats(data, month).totalRevenue) << m.month;
    }
    EXPECT_EQ(purchases, latest2027.purchases);

    // A fiscal year from April: the 2026 year runs to 31 March 2027.
    EXPECT_EQ(fiscalYearOf(4, 2026), (DateRange{"2026-04-01", "2027-03-31"}));
}

TEST(YearEnd, ExpensesGoToTheStatementLinesOfTheirCategories) {
    DataSnapshot data;
    data.expenses = {expense(1, "2026-03-01", 1000, "送料"),
                     expense(2, "2026-03-02", 2000, "梱包材"),
                     expense(3, "2026-03-03", 3000, "広告"),
                     expense(4, "2026-03-04", 4000, "イベント出店料"),  // the owner's own
                     expense(5, "2026-03-05", 5000, "イベント出店料"),
                     expense(6, "2026-03-06", 600, std::nullopt),
                     expense(7, "2026-03-07", 7000, "商品仕入"),
                     expense(8, "2025-12-31", 8000, "送料"),
                     expense(9, "2026-03-08", 900, "ドメイン")};
    const DateRange year = fiscalYearOf(1, 2026);

    StatementExpenses lines = statementExpenses(data, year, {});
    EXPECT_EQ(lines.byLine.size(), STATEMENT_EXPENSE_LINES.size());
    EXPECT_EQ(lines.byLine.at("荷造運賃"), 3000);
    EXPECT_EQ(lines.byLine.at("広告宣伝費"), 3000);
    EXPECT_EQ(lines.byLine.at("通信費"), 900);
    EXPECT_EQ(lines.byLine.at("雑費"), 9000 + 600);  // unmapped and uncategorised
    EXPECT_EQ(lines.unmapped, std::vector<std::string>{"イベント出店料"});
    EXPECT_EQ(lines.uncategorised, 600);

    // Mapped by the owner; a choice that is no line of the statement is ignored.
    lines = statementExpenses(data, year, {{"イベント出店料", "地代家賃"}, {"広告", "宣伝"}});
    EXPECT_EQ(lines.byLine.at("地代家賃"), 9000);
    EXPECT_EQ(lines.byLine.at("広告宣伝費"), 3000);
    EXPECT_TRUE(lines.unmapped.empty());
    EXPECT_EQ(lines.byLine.at("雑費"), 600);

    // The method is a shared setting: average only when it says so.
    EXPECT_EQ(readStockValuation({}), StockValuation::LatestPurchase);
    EXPECT_EQ(readStockValuation({{"stock_valuation_method", "average"}}),
              StockValuation::TotalAverage);
}

// The edges of each method: a lot made on the year's last day, a lot of no pieces, a year
// without lots under the average, and an opening stock below zero.
TEST(YearEnd, EachMethodHoldsAtItsEdges) {
    DataSnapshot data = books({1, 2, 3, 4});
    data.inventoryEntries = {stockIn(1, "2026-01-10", 20), stockIn(2, "2026-03-01", 5),
                             stockIn(3, "2026-01-10", 22), stockIn(4, "2026-01-10", 2),
                             stockIn(4, "2027-02-01", 10)};
    // Product 1: ¥1,000 a piece in February, ¥2,000 from a lot made on 31 December (noon).
    data.batchesByProduct[1] = {lot(11, 1, "2026-02-01T03:00:00.000Z", 10, 10000),
                                lot(12, 1, "2026-12-31T03:00:00.000Z", 10, 20000)};
    // Product 2: ¥1,000 a piece, then a lot of no pieces that cost ¥3,000.
    data.batchesByProduct[2] = {lot(21, 2, "2026-03-01T03:00:00.000Z", 5, 5000),
                                lot(22, 2, "2026-06-01T03:00:00.000Z", 0, 3000)};
    // Product 3: 27,000 for 22 pieces in 2026 (¥1,227 on average), none bought in 2027.
    data.batchesByProduct[3] = {lot(31, 3, "2026-02-01T03:00:00.000Z", 12, 12000),
                                lot(32, 3, "2026-06-01T03:00:00.000Z", 10, 15000)};
    // Product 4: more sold than came in during 2026, then ¥2,000 a piece in 2027.
    data.batchesByProduct[4] = {lot(41, 4, "2027-02-01T03:00:00.000Z", 10, 20000)};
    data.orders = {order(1, "2026-08-01", {line(3, 12, 3000), line(4, 5, 3000)}),
                   order(2, "2027-08-01", {line(3, 4, 3000)})};

    const auto valuesOf = [&](int year, StockValuation method) {
        std::map<RecordId, Yen> values;
        for (const ClosingStockRow& row :
             closingStock(data, fiscalYearOf(1, year), method, TOKYO).rows)
            values[row.productId] = row.value;
        return values;
    };
    const std::map<RecordId, Yen> latest2026 = valuesOf(2026, StockValuation::LatestPurchase);
    EXPECT_EQ(latest2026.at(1), 20 * 2000);  // the last day's lot counts
    EXPECT_EQ(latest2026.at(2), 5 * 1000);   // a lot of no pieces is no purchase price
    const std::map<RecordId, Yen> average2026 = valuesOf(2026, StockValuation::TotalAverage);
    EXPECT_EQ(average2026.at(2), 5 * 1600);  // but its cost raises the average: 8,000 ÷ 5
    EXPECT_EQ(average2026.at(3), 10 * 1227);
    EXPECT_EQ(average2026.at(4), 0);  // below zero: no value
    const std::map<RecordId, Yen> average2027 = valuesOf(2027, StockValuation::TotalAverage);
    EXPECT_EQ(average2027.at(3), 6 * 1227);  // the opening value, not the latest lot's ¥1,500
    // The opening −3 counts as none: 20,000 ÷ 10, not 20,000 ÷ 7.
    EXPECT_EQ(average2027.at(4), 7 * 2000);
}

// A lot counts on the day it was made, whenever and wherever it was typed in: production
// entered while preparing the year end belongs to the year it was made, and a lot made just
// after midnight in Tokyo stays in that fiscal year on a device that keeps UTC.
TEST(YearEnd, ALotCountsOnItsOwnDayWhereverAndWheneverItWasRecorded) {
    const FixedClock utc(TOKYO.now(), std::chrono::minutes{0});
    DataSnapshot data = books({1, 2});
    data.inventoryEntries = {stockIn(1, "2026-01-10", 10), stockIn(2, "2026-01-10", 4)};
    // Made on 20 December 2026, typed in on 10 January 2027.
    ProductionBatch late = lot(11, 1, "2027-01-10T02:00:00.000Z", 10, 15000);
    late.producedOn = "2026-12-20";
    // Made on 1 April 2026 at 00:30 in Tokyo (31 March in UTC).
    ProductionBatch april = lot(21, 2, "2026-03-31T15:30:00.000Z", 4, 4000);
    april.producedOn = "2026-04-01";
    data.batchesByProduct[1] = {late};
    data.batchesByProduct[2] = {april};
    for (const Clock* clock :
         {static_cast<const Clock*>(&TOKYO), static_cast<const Clock*>(&utc)}) {
        const ClosingStock closing =
            closingStock(data, fiscalYearOf(1, 2026), StockValuation::LatestPurchase, *clock);
        ASSERT_EQ(closing.rows.size(), 2u);
        EXPECT_EQ(closing.rows[0].unitCost, 1500);
        EXPECT_EQ(costOfSales(data, 1, 2026, StockValuation::LatestPurchase, *clock).purchases,
                  15000 + 4000);
        // With an April start the April lot is the fiscal year 2026's, not 2025's.
        EXPECT_EQ(costOfSales(data, 4, 2025, StockValuation::TotalAverage, *clock).purchases, 0);
        EXPECT_EQ(costOfSales(data, 4, 2026, StockValuation::TotalAverage, *clock).purchases,
                  4000 + 15000);
        EXPECT_EQ(closedRecordCounts(data, "2026-12-31", *clock).lots, 2);
        EXPECT_EQ(closedRecordCounts(data, "2026-03-31", *clock).lots, 0);
    }
    // A lot from before lots had days still counts on the local day it was recorded.
    data.batchesByProduct[2][0].producedOn.clear();
    EXPECT_EQ(lotDate(data.batchesByProduct[2][0], TOKYO), "2026-04-01");
    EXPECT_EQ(lotDate(data.batchesByProduct[2][0], utc), "2026-03-31");
}

// A lot of 12 for ¥12,000, 11 sold: its payment to the factory, linked to the lot, moves cash
// but is counted neither as a second purchase nor as an expense; left unlinked it is a
// purchase of its own, and both show as untied so the owner can link them.
TEST(YearEnd, ALotAndThePaymentLinkedToItCountOnce) {
    const DateRange year = fiscalYearOf(1, 2026);
    const struct {
        const char* name;
        std::optional<std::string> category;  // the payment's; none: no payment
        bool linked;
        Yen purchases, cost, expenses, outsourcing;
        std::size_t unpaidLots, untiedPurchases;
    } cases[] = {
        {"linked purchase", "商品仕入", true, 12000, 11000, 0, 0, 0, 0},
        {"linked making cost", "製造", true, 12000, 11000, 0, 0, 0, 0},
        {"no payment", std::nullopt, false, 12000, 11000, 0, 0, 1, 0},
        {"unlinked purchase", "商品仕入", false, 24000, 23000, 12000, 0, 1, 1},
        {"unlinked making cost", "製造", false, 12000, 11000, 12000, 12000, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataSnapshot data = books({1});
        data.inventoryEntries = {stockIn(1, "2026-03-01", 12)};
        ProductionBatch made = lot(7, 1, "2026-03-01T01:00:00.000Z", 12, 12000);
        made.producedOn = "2026-03-01";
        data.batchesByProduct[1] = {made};
        data.orders = {order(1, "2026-05-10", {line(1, 11, 2000)})};
        if (c.category) {
            Expense paid = expense(1, "2026-03-05", 12000, c.category);
            if (c.linked) paid.batchId = 7;
            data.expenses = {paid};
        }
        const CostOfSales cost = costOfSales(data, 1, 2026, StockValuation::LatestPurchase, TOKYO);
        EXPECT_EQ(cost.purchases, c.purchases);
        EXPECT_EQ(cost.cost, c.cost);
        Yen months = 0;
        for (const StatementMonth& m : statementMonths(data, year, TOKYO)) months += m.purchases;
        EXPECT_EQ(months, c.purchases);
        EXPECT_EQ(statementExpenses(data, year, {}).byLine.at("外注工賃"), c.outsourcing);
        EXPECT_EQ(periodStats(data, year).otherExpenses, c.expenses);
        const PurchaseTies ties = purchaseTies(data, year, TOKYO);
        EXPECT_EQ(ties.unpaidLots.size(), c.unpaidLots);
        EXPECT_EQ(ties.untiedPurchases.size(), c.untiedPurchases);
    }
}

// A product costed by 項目 + ロット平均 is valued as the rest of the app counts a piece: the
// lot's cost a piece under the method, plus the per-piece cost items, averaged without them.
TEST(YearEnd, AProductCostedByItemsAndLotsCarriesBothIntoItsValue) {
    DataSnapshot data = books({1});
    data.products[0].costMethod = CostMethod::Both;
    data.costItemsByProduct[1] = {{1, 1, "タグ", 300, 0}, {2, 1, "袋", 200, 1}};
    data.inventoryEntries = {stockIn(1, "2026-02-01", 12), stockIn(1, "2027-02-01", 12)};
    ProductionBatch first = lot(11, 1, "2026-02-01T03:00:00.000Z", 12, 24000);
    ProductionBatch second = lot(12, 1, "2027-02-01T03:00:00.000Z", 12, 36000);
    data.batchesByProduct[1] = {first, second};
    for (StockValuation method : {StockValuation::LatestPurchase, StockValuation::TotalAverage}) {
        const ClosingStock closing = closingStock(data, fiscalYearOf(1, 2026), method, TOKYO);
        ASSERT_EQ(closing.rows.size(), 1u);
        EXPECT_EQ(closing.rows[0].unitCost, 2500);
        EXPECT_EQ(closing.total, 30000);
    }
    // 2027: latest ¥3,000 + ¥500; average (12 × 2,000 + 36,000) ÷ 24 = ¥2,500 + ¥500.
    EXPECT_EQ(closingStock(data, fiscalYearOf(1, 2027), StockValuation::LatestPurchase, TOKYO)
                  .rows[0]
                  .unitCost,
              3500);
    EXPECT_EQ(closingStock(data, fiscalYearOf(1, 2027), StockValuation::TotalAverage, TOKYO)
                  .rows[0]
                  .unitCost,
              3000);
    // Costed by lots alone, the items are not added.
    data.products[0].costMethod = CostMethod::Weighted;
    EXPECT_EQ(closingStock(data, fiscalYearOf(1, 2026), StockValuation::TotalAverage, TOKYO).total,
              24000);
}

// Closing 2026 files what was shown: a later cost edit, a cost method change or another
// valuation method leaves every figure of 2026 as filed and moves only the open year, whose
// opening stock is the filed closing stock. Moving the day back reopens the year.
TEST(YearEnd, AFiledYearKeepsItsFiguresWhateverCostsDoLater) {
    DataSnapshot data = books({1});
    data.costItemsByProduct[1] = {{1, 1, "本体", 1000, 0}};
    data.unitCosts[1] = 1000;
    data.inventoryEntries = {stockIn(1, "2026-01-10", 20), stockIn(1, "2027-01-10", 10)};
    data.orders = {order(2, "2027-02-01", {line(1, 5, 3000)}),
                   order(1, "2026-05-10", {line(1, 10, 3000)})};
    const DateRange y2026 = fiscalYearOf(1, 2026), y2027 = fiscalYearOf(1, 2027);
    const auto figures = [&] {
        return std::vector<Yen>{
            periodStats(data, y2026).cogs,
            productProfitability(data, y2026).at(0).cogs,
            closingStock(data, y2026, StockValuation::TotalAverage, TOKYO).total,
            costOfSales(data, 1, 2026, StockValuation::TotalAverage, TOKYO).cost,
            costOfSales(data, 1, 2027, StockValuation::TotalAverage, TOKYO).opening,
        };
    };
    const std::vector<Yen> shown = figures();
    // No lot was bought: the stock grew by more than the purchases (warned on the page).
    EXPECT_EQ(shown, (std::vector<Yen>{10000, 10000, 10000, -10000, 10000}));

    data.filed = fileBooks(data, "", "2026-12-31", 1, StockValuation::LatestPurchase, TOKYO);
    ASSERT_EQ(data.filed.costs.size(), 1u);
    ASSERT_EQ(data.filed.years.size(), 1u);
    EXPECT_EQ(data.filed.years[0].method, "latest");
    // The cost items go up, then a lot is the cost, then the valuation changes.
    data.costItemsByProduct[1] = {{1, 1, "本体", 1500, 0}};
    data.unitCosts[1] = 1500;
    EXPECT_EQ(figures(), shown);
    data.products[0].costMethod = CostMethod::Weighted;
    data.batchesByProduct[1] = {lot(9, 1, "2027-01-10T03:00:00.000Z", 10, 25000)};
    data.unitCosts[1] = 2500;
    EXPECT_EQ(figures(), shown);
    // The open year moves: 5 pieces at today's ¥2,500; its average starts from the filed
    // ¥10,000 for 10 pieces: (10,000 + 25,000) ÷ 20 = ¥1,750 for the 15 left.
    EXPECT_EQ(periodStats(data, y2027).cogs, 5 * 2500);
    EXPECT_EQ(productProfitability(data, ALL_DATES).at(0).cogs, 10000 + 5 * 2500);
    EXPECT_EQ(closingStock(data, y2027, StockValuation::TotalAverage, TOKYO).total, 15 * 1750);
    // Closing again later keeps 2026 as filed.
    data.filed =
        fileBooks(data, "2026-12-31", "2027-12-31", 1, StockValuation::TotalAverage, TOKYO);
    ASSERT_EQ(data.filed.years.size(), 2u);
    EXPECT_EQ(data.filed.years[0].stock.total, 10000);
    EXPECT_EQ(data.filed.years[1].stock.total, 15 * 1750);
    // Moving the day back to 2025 reopens 2026: it follows today's costs again.
    data.filed =
        fileBooks(data, "2027-12-31", "2025-12-31", 1, StockValuation::LatestPurchase, TOKYO);
    EXPECT_FALSE(filedYear(data, y2026));
    EXPECT_EQ(periodStats(data, y2026).cogs, 10 * 2500);
    EXPECT_TRUE(
        fileBooks(data, "2025-12-31", "", 1, StockValuation::LatestPurchase, TOKYO).empty());
}

// The orders' payment fees are the statement's 支払手数料, one of the form's free lines the
// owner names (six at most); a category can go to a free line; without the line, fees are 雑費.
TEST(YearEnd, FeesAndTheOwnersFreeLinesTakeTheFormsBlankLines) {
    DataSnapshot data = books({1});
    data.orders = {order(1, "2026-05-10", {line(1, 2, 3000)}, 0, 0, 250),
                   order(2, "2026-06-10", {line(1, 1, 3000)}, 0, 0, 120, OrderStatus::Cancelled),
                   order(3, "2025-12-31", {line(1, 1, 3000)}, 0, 0, 99)};
    data.expenses = {expense(1, "2026-07-01", 5000, "セミナー")};
    const DateRange year = fiscalYearOf(1, 2026);

    EXPECT_EQ(readFreeLines({}), std::vector<std::string>{"支払手数料"});
    const std::vector<std::string> free =
        readFreeLines({{std::string(STATEMENT_FREE_LINES_KEY),
                        "支払手数料\n研修費\n\n雑費\n研修費\na\nb\nc\nd\ne"}});
    EXPECT_EQ(free, (std::vector<std::string>{"支払手数料", "研修費", "a", "b", "c", "d"}));
    EXPECT_EQ(readFreeLines({{std::string(STATEMENT_FREE_LINES_KEY), freeLinesText(free)}}), free);
    const std::vector<std::string> lines = statementExpenseLines({"支払手数料", "研修費"});
    EXPECT_EQ(lines[lines.size() - 4], "貸倒金");
    EXPECT_EQ(lines[lines.size() - 3], "支払手数料");
    EXPECT_EQ(lines.back(), "雑費");

    StatementExpenses s =
        statementExpenses(data, year, {{"セミナー", "研修費"}}, {"支払手数料", "研修費"});
    EXPECT_EQ(s.fees, 250);
    EXPECT_EQ(s.byLine.at("支払手数料"), 250);
    EXPECT_EQ(s.byLine.at("研修費"), 5000);
    EXPECT_EQ(s.byLine.at("雑費"), 0);
    // Without the free lines the choice and the fees fall to 雑費.
    s = statementExpenses(data, year, {{"セミナー", "研修費"}}, {});
    EXPECT_EQ(s.byLine.at("雑費"), 5000 + 250);
    EXPECT_EQ(s.unmapped, std::vector<std::string>{"セミナー"});
}

// Goods taken for own use or given away are revenue at the larger of their cost and 70 % of
// the normal price, and leave the stock as a sale would.
TEST(YearEnd, HouseholdUseIsRevenueAtTheLargerOfCostAndSeventyPercent) {
    const struct {
        Yen cost, price, value;
    } vectors[] = {{800, 1000, 800}, {600, 1000, 700}, {400, 1000, 700},
                   {400, 700, 490},  {0, 1001, 701},   {500, 0, 500}};
    for (const auto& v : vectors)
        EXPECT_EQ(householdUseValue(v.cost, v.price), v.value) << v.cost << " " << v.price;

    DataSnapshot data = books({1});
    data.products[0].price = 1000;
    data.unitCosts[1] = 600;
    data.inventoryEntries = {stockIn(1, "2026-01-10", 10),
                             stockIn(1, "2026-08-01", 3, StockMovement::Household),
                             stockIn(1, "2027-01-05", 1, StockMovement::Household)};
    data.costItemsByProduct[1] = {{1, 1, "本体", 600, 0}};
    EXPECT_EQ(householdUseIn(data, fiscalYearOf(1, 2026)), 3 * 700);
    const ClosingStock closing =
        closingStock(data, fiscalYearOf(1, 2026), StockValuation::LatestPurchase, TOKYO);
    EXPECT_EQ(closing.rows.at(0).quantity, 7);
}
