/*
 * Checks stock on hand and break-even counts against small worked figures. Stock takes two steps:
 * soldQuantities totals the pieces sold per product, then currentStock subtracts that total from
 * the product's signed movements. The break-even cases share no data with them.
 */
#include <gtest/gtest.h>

#include "BreakEven.h"
#include "Fixtures.h"
#include "Stock.h"

using namespace korvela;
using namespace korvela::domain;
using korvela::testing::line;
using korvela::testing::order;

namespace {

// Damage and samples are passed as positive quantities and their type makes them subtract; an
// adjustment carries its own sign.
InventoryEntry entry(RecordId product, StockMovement type, std::int64_t quantity) {
    InventoryEntry e;
    e.productId = product;
    e.type = type;
    e.quantity = quantity;
    return e;
}

}  // namespace

TEST(Stock, MovementsMinusSoldPieces) {
    const std::vector<InventoryEntry> entries = {
        entry(1, StockMovement::In, 100),        entry(1, StockMovement::Return, 2),
        entry(1, StockMovement::Damage, 3),      entry(1, StockMovement::Sample, 1),
        entry(1, StockMovement::Adjustment, -4), entry(2, StockMovement::Adjustment, 5)};
    std::vector<Order> orders = {
        order(1, "2026-12-01", {line(1, 30, 100)}),
        order(2, "2025-01-01", {line(1, 10, 100)}, 0, 0, 0, OrderStatus::Pending),
        order(3, "2026-12-02", {line(1, 7, 100)}, 0, 0, 0, OrderStatus::Cancelled),
        order(4, "2026-12-03", {line(1, 9, 100), line(3, 2, 100)}, 0, 0, 0, OrderStatus::Refunded),
        order(5, "2026-12-04", {line(3, 4, 100)})};
    auto sold = soldQuantities(orders);
    // Movements give 100 + 2 - 3 - 1 - 4 = 94; the first and the pending order take 30 + 10, the
    // cancelled and refunded ones nothing.
    EXPECT_EQ(currentStock(entries, sold, 1), 54);
    EXPECT_EQ(currentStock(entries, sold, 2), 5);   // a positive stored adjustment raises stock
    EXPECT_EQ(currentStock(entries, sold, 3), -4);  // sold without stock-in
    // All at once, the same.
    const auto all = currentStocks(entries, sold);
    // at() throws on a missing key, so product 3, sold but without an entry, must be in the map
    // too.
    for (RecordId p : {1, 2, 3}) EXPECT_EQ(all.at(p), currentStock(entries, sold, p)) << p;
    EXPECT_EQ(stockValue(-4, 250), -1000);
    EXPECT_EQ(stockValue(54, 0), 0);

    orders[0].status = OrderStatus::Cancelled;
    // Counted afresh after the status change: the cancelled order gives back its 30 pieces.
    sold = soldQuantities(orders);
    EXPECT_EQ(currentStock(entries, sold, 1), 84);
    orders.erase(orders.begin() + 1);
    EXPECT_EQ(currentStock(entries, soldQuantities(orders), 1), 94);
    EXPECT_EQ(stockDelta(StockMovement::Damage, 3), -3);
}

TEST(BreakEvenTest, PiecesNeededToRecoverTheInitialCost) {
    BreakEven b = breakEven(100000, 1300, 30);
    // 100,000 ÷ 1,300 = 76.9, rounded up to whole pieces; progress is 30 ÷ 77.
    EXPECT_EQ(b.unitsNeeded, 77);
    EXPECT_EQ(b.remainingUnits, 47);
    EXPECT_NEAR(b.progressPct, 38.961, 0.001);
    EXPECT_FALSE(b.reached);

    b = breakEven(100000, 1300, 80);
    EXPECT_EQ(b.remainingUnits, 0);
    EXPECT_EQ(b.progressPct, 100);
    EXPECT_TRUE(b.reached);

    b = breakEven(0, 500, 3);
    EXPECT_EQ(b.unitsNeeded, 0);
    EXPECT_TRUE(b.reached);
    EXPECT_EQ(b.progressPct, 0);

    // With no gain per piece no quantity recovers the cost, so the counts are empty; a zero would
    // mean nothing is left to sell.
    for (Yen perUnit : {0, -20}) {
        b = breakEven(100000, perUnit, 12);
        EXPECT_EQ(b.unitsNeeded, std::nullopt);
        EXPECT_EQ(b.remainingUnits, std::nullopt);
        EXPECT_EQ(b.soldUnits, 12);
        EXPECT_EQ(b.progressPct, 0);
        EXPECT_FALSE(b.reached);
    }
}
