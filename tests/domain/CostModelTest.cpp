/*
 * Checks what a piece costs and what an order is worth, along with the rounding, ratio and number
 * reading helpers. A product's unit cost comes from its own cost items, from the average over its
 * production lots, or from both added up, depending on the cost method. The builders fill in only
 * amounts and lot quantities, since the expected sums depend on nothing else.
 */
#include <gtest/gtest.h>

#include "CostModel.h"
#include "Fixtures.h"

using namespace korvela;
using namespace korvela::domain;

namespace {

ProductionBatch lot(std::int64_t quantity, std::vector<Yen> amounts) {
    ProductionBatch b;
    b.quantity = quantity;
    for (Yen a : amounts) b.costItems.push_back({0, 0, "", a, 0});
    return b;
}

std::vector<ProductCostItem> items(std::vector<Yen> amounts) {
    std::vector<ProductCostItem> out;
    for (Yen a : amounts) out.push_back({0, 0, "", a, 0});
    return out;
}

}  // namespace

TEST(CostModel, WeightedLotCostAveragesByPieces) {
    struct Case {
        const char* name;
        std::vector<ProductionBatch> lots;
        std::int64_t quantity;
        Yen cost;
        std::optional<Yen> unit;
    };
    // The average is weighted by pieces: 120000 over 300 is 400, whereas the plain mean of the
    // lots' 500 and 350 would be 425. A lot with quantity 0 drops out together with its cost, and
    // with no pieces at all the unit cost is empty, not 0.
    const std::vector<Case> cases = {
        {"two lots", {lot(100, {50000}), lot(200, {30000, 40000})}, 300, 120000, 400},
        {"rounds down", {lot(3, {1000})}, 3, 1000, 333},
        {"half goes up", {lot(2, {5})}, 2, 5, 3},
        {"empty lot ignored", {lot(0, {99999}), lot(100, {50000})}, 100, 50000, 500},
        {"no lots", {}, 0, 0, std::nullopt},
        {"only empty lots", {lot(0, {100})}, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchCostSummary s = weightedBatchCost(c.lots);
        EXPECT_EQ(s.totalQuantity, c.quantity);
        EXPECT_EQ(s.totalCost, c.cost);
        EXPECT_EQ(s.unitCost, c.unit);
    }
}

TEST(CostModel, UnitCostFollowsTheCostMethod) {
    const std::vector<ProductionBatch> lots = {lot(100, {50000}),
                                               lot(200, {70000})};  // 400 a piece
    struct Case {
        CostMethod method;
        std::vector<ProductCostItem> items;
        std::vector<ProductionBatch> lots;
        Yen expected;
    };
    // Weighted falls back to the cost items when no lot has pieces. Both adds 1250 and 400, and
    // missing lots simply contribute nothing.
    const std::vector<Case> cases = {
        {CostMethod::PerUnit, items({800, 450}), lots, 1250},
        {CostMethod::Weighted, items({800, 450}), lots, 400},
        {CostMethod::Weighted, items({800, 450}), {}, 1250},
        {CostMethod::Weighted, items({800}), {lot(0, {5000})}, 800},
        {CostMethod::Both, items({800, 450}), lots, 1650},
        {CostMethod::Both, items({800, 450}), {}, 1250},
        {CostMethod::Both, {}, lots, 400},
        {CostMethod::PerUnit, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.method)) + " " + std::to_string(c.expected));
        EXPECT_EQ(productUnitCost(c.method, c.items, c.lots), c.expected);
    }
}

TEST(CostModel, OrderTotalsLeaveThePaymentFeeOut) {
    const Order o = korvela::testing::order(
        1, "2026-12-01", {korvela::testing::line(1, 2, 4400), korvela::testing::line(2, 1, 3000)},
        500, 800, 999);
    EXPECT_EQ(orderGoodsTotal(o), 11800);
    // 11800 in goods less 500 discount plus 800 shipping is 12100; the fee of 999 plays no part.
    EXPECT_EQ(orderTotal(o), 12100);
}

TEST(CostModel, RevenueStatusesAndLabels) {
    EXPECT_TRUE(isRevenueStatus(OrderStatus::Paid));
    EXPECT_TRUE(isRevenueStatus(OrderStatus::Pending));
    EXPECT_FALSE(isRevenueStatus(OrderStatus::Refunded));
    EXPECT_FALSE(isRevenueStatus(OrderStatus::Cancelled));
    EXPECT_EQ(labelOf(ORDER_STATUS_LABELS, OrderStatus::Cancelled), "キャンセル");
    EXPECT_EQ(ORDER_STATUS_LABELS.front().first, OrderStatus::Pending);
    EXPECT_EQ(labelOf(COST_METHOD_LABELS, CostMethod::Both), "項目 + ロット平均");
}

TEST(Numbers, RoundingSafeRatiosAndReading) {
    EXPECT_EQ(roundHalfUp(2.5), 3);
    // Halves go towards plus infinity, so -2.5 becomes -2 where std::round would give -3.
    EXPECT_EQ(roundHalfUp(-2.5), -2);
    EXPECT_EQ(roundHalfUp(-2.6), -3);
    EXPECT_EQ(safeRatio(1, 0), 0);
    EXPECT_EQ(percentOf(1, 4), 25);
    EXPECT_EQ(numericReading(" 0x10 "), 16);
    // The text has to be a number as a whole, so 1,000 gives NaN rather than 1.
    EXPECT_TRUE(std::isnan(numericReading("1,000")));
}
