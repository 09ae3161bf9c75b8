/*
 * Checks how yen amounts are shared out: order discounts and fees over lines, and common expenses
 * over products. The shares follow the largest remainder rule, where each is rounded down and the
 * leftover yen go to the largest fractions. allocateCommonExpense applies it with weights chosen
 * by the allocation method, and productProfitability brings shares, sales and unit costs together
 * as profit per product. Two tests use random data and compare the results with a plainer
 * calculation done in the test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <random>

#include "Allocation.h"
#include "Fixtures.h"

using namespace korvela;
using namespace korvela::domain;
using korvela::testing::commonExpense;
using korvela::testing::expense;
using korvela::testing::line;
using korvela::testing::order;
using ::testing::ElementsAre;

namespace {

const ProductProfit* find(const std::vector<ProductProfit>& rows, RecordId id) {
    for (const auto& r : rows)
        if (r.productId == id) return &r;
    return nullptr;
}

}  // namespace

TEST(Allocation, SplitByLargestRemainder) {
    struct Case {
        Yen total;
        std::vector<double> weights;
        std::vector<Yen> expected;
    };
    // Take 1000 over 6000 and 3000: the exact shares 666.67 and 333.33 round down to 999 in all,
    // and the missing yen goes to the larger fraction. Over 0, 1, 1 a total of 5 gives two shares
    // of 2.5, and the tie goes to the earlier one, hence 3 and 2. Weights that sum to zero, or a
    // total of zero or less, give zeros.
    const std::vector<Case> cases = {
        {1000, {6000, 3000}, {667, 333}},
        {100, {6000, 3000}, {67, 33}},
        {100, {1000, 1000, 1000}, {34, 33, 33}},
        {10000, {30000, 10000}, {7500, 2500}},
        {5, {0, 1, 1}, {0, 3, 2}},
        {100, {0, 0}, {0, 0}},
        {0, {1, 2}, {0, 0}},
        {-50, {1, 2}, {0, 0}},
        {7, {}, {}},
        // One or two weights: ties keep the first, the larger fraction wins, one takes all.
        {3, {1, 1}, {2, 1}},
        {1, {1, 3}, {0, 1}},
        {5, {3, 1}, {4, 1}},
        {999, {7}, {999}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitByLargestRemainder(c.total, c.weights), c.expected) << c.total;
    }
}

TEST(Allocation, SplitSelectsTheSameYenAsASortedRoundRobin) {
    // The rule as first written: all fractions sorted (stable, largest first), one yen each
    // in turn. Many small whole weights make ties and every leftover count likely.
    const auto reference = [](Yen total, const std::vector<double>& weights) {
        std::vector<Yen> out(weights.size(), 0);
        double sum = 0;
        for (double w : weights) sum += w;
        if (sum <= 0 || total <= 0) return out;
        std::vector<std::pair<double, std::size_t>> fractions;
        Yen assigned = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            const double exact = static_cast<double>(total) * weights[i] / sum;
            // floor rounds towards minus infinity, so a negative weight still leaves a fraction
            // from 0 up to 1 and takes its place in the sort like the others.
            out[i] = static_cast<Yen>(std::floor(exact));
            assigned += out[i];
            fractions.emplace_back(exact - std::floor(exact), i);
        }
        // The stable sort keeps equal fractions in list order, which is what gives a tied yen to
        // the earlier weight.
        std::stable_sort(fractions.begin(), fractions.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t k = 0; assigned < total; k = (k + 1) % fractions.size(), ++assigned)
            ++out[fractions[k].second];
        return out;
    };
    std::mt19937 random(20261214);
    for (int round = 0; round < 5000; ++round) {
        // Every fifth round a list as long as a catalogue's, some with fractional or negative
        // weights (a product sold below nothing).
        const bool wide = round % 5 == 0;
        std::vector<double> weights(wide ? 1 + random() % 400 : 1 + random() % 9);
        for (double& w : weights) {
            w = static_cast<double>(random() % 5);
            // Fractional weights need a round divisible by both 5 and 3, so they come every
            // fifteenth round. Negative ones come every thirty-fifth, for about a tenth of the
            // entries.
            if (wide && round % 3 == 0) w = static_cast<double>(random() % 100000) / 7.0;
            if (wide && round % 7 == 0 && random() % 10 == 0) w = -w;
        }
        const Yen total = static_cast<Yen>(random() % 10000);
        ASSERT_EQ(splitByLargestRemainder(total, weights), reference(total, weights))
            << total << " over " << ::testing::PrintToString(weights);
    }
}

TEST(Allocation, OrderDiscountAndFeeAreSharedOverTheLines) {
    DataSnapshot data;
    data.orders = {
        order(1, "2026-12-01", {line(10, 2, 3000, 1), line(20, 1, 3000, 2)}, 1000, 500, 100)};
    const auto lines = productSaleLines(data, ALL_DATES);
    EXPECT_THAT(lines.order, ElementsAre(10, 20));
    // Line values 6000 and 3000 weigh 2 to 1. The discount of 1000 becomes 667 and 333, and the
    // fee of 100 becomes 67 and 33, each split on its own.
    EXPECT_EQ(lines.byProduct.at(10)[0].discountShare, 667);
    EXPECT_EQ(lines.byProduct.at(20)[0].discountShare, 333);
    EXPECT_EQ(lines.byProduct.at(10)[0].feeShare, 67);
    EXPECT_EQ(lines.byProduct.at(20)[0].feeShare, 33);
}

TEST(Allocation, CommonExpensesByMethod) {
    const std::vector<ProductSalesRow> rows = {{1, 30000, 3}, {2, 10000, 5}};
    using Shares = std::unordered_map<RecordId, Yen>;
    // The same rows weigh 3 to 1 by revenue (30000 and 10000) but 3 to 5 by pieces. A product in
    // rows keeps its entry even when its share is 0; with no rows the map is empty.
    EXPECT_EQ(allocateCommonExpense(10000, AllocationMethod::Revenue, rows, {}),
              (Shares{{1, 7500}, {2, 2500}}));
    EXPECT_EQ(allocateCommonExpense(8000, AllocationMethod::Quantity, rows, {}),
              (Shares{{1, 3000}, {2, 5000}}));
    // Product 3 has a ratio but sold nothing: product 1 takes everything.
    EXPECT_EQ(allocateCommonExpense(9000, AllocationMethod::Manual, rows, {{"1", 50}, {"3", 50}}),
              (Shares{{1, 9000}, {2, 0}}));
    // A key names a product only in its plain decimal form.
    EXPECT_EQ(allocateCommonExpense(9000, AllocationMethod::Manual, rows,
                                    {{"1", 50}, {"02", 50}, {"+2", 50}, {" 2", 50}}),
              (Shares{{1, 9000}, {2, 0}}));
    EXPECT_EQ(allocateCommonExpense(9000, AllocationMethod::None, rows, {}),
              (Shares{{1, 0}, {2, 0}}));
    EXPECT_EQ(allocateCommonExpense(0, AllocationMethod::Revenue, rows, {}),
              (Shares{{1, 0}, {2, 0}}));
    EXPECT_TRUE(allocateCommonExpense(9000, AllocationMethod::Revenue, {}, {}).empty());
}

TEST(Allocation, ProfitPerUnitRoundsHalvesUp) {
    struct Case {
        std::int64_t quantity;
        Yen unitPrice;
        Yen unitCost;
        Yen common;
        Yen expectedNet;
        Yen expectedPerUnit;
    };
    // In the third case the net profit is 2 x 1000 - 2005 = -5. Half of that, -2.5, rounds up to
    // -2 and not away from zero to -3.
    const std::vector<Case> cases = {
        {3, 1000, 0, 2000, 1000, 333},
        {2, 1000, 0, 3500, -1500, -750},
        {2, 1000, 0, 2005, -5, -2},
        {4, 0, 100, 0, -400, -100},
    };
    for (const Case& c : cases) {
        const ProductProfit p =
            productProfit({{7, c.quantity, c.unitPrice, 0, 0}}, c.unitCost, c.common);
        EXPECT_EQ(p.netProfit, c.expectedNet);
        EXPECT_EQ(p.profitPerUnit, c.expectedPerUnit);
    }
    // No revenue means no base for a percentage, so the margins are 0 although four pieces at a
    // cost of 100 lose 400.
    const ProductProfit zeroRevenue = productProfit({{7, 4, 0, 0, 0}}, 100, 0);
    EXPECT_EQ(zeroRevenue.grossMarginPct, 0);
    EXPECT_EQ(zeroRevenue.netMarginPct, 0);
    EXPECT_EQ(productProfit({}, 0, 0).productId, -1);
}

TEST(Allocation, ProductProfitabilityOverARange) {
    DataSnapshot data;
    data.unitCosts = {{1, 1000}, {2, 500}};
    // Newest first, as loaded.
    data.orders = {
        order(5, "2026-12-20", {line(2, 1, 10000, 51)}, 0, 0, 0, OrderStatus::Pending),
        order(4, "2026-12-10", {line(1, 2, 9000, 41), line(2, 1, 6000, 42)}, 1000, 800, 300),
        order(3, "2026-12-05", {line(1, 5, 9000, 31)}, 0, 0, 0, OrderStatus::Refunded),
        order(2, "2026-11-30", {line(1, 1, 9000, 21)}),
    };
    data.expenses = {
        commonExpense(3, "2026-12-15", 10000, AllocationMethod::Revenue),
        commonExpense(2, "2026-12-01", 3000, AllocationMethod::Manual, {{"1", 1}, {"2", 2}}),
        expense(1, "2026-12-02", 99999),  // product-linked or plain expenses are not allocated
    };
    data.expenses.back().productId = 1;

    // Order 5 counts although it is pending, order 3 drops out as refunded and order 2 lies before
    // the range. The expense dated 2026-12-01 counts, so the first day belongs to the range.
    const auto rows = productProfitability(data, {"2026-12-01", "2026-12-31"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].productId, 2);  // first seen in the newest order
    const ProductProfit* a = find(rows, 1);
    const ProductProfit* b = find(rows, 2);
    // Lines 18000 and 6000, discount 1000 → 750/250, fee 300 → 225/75.
    // Revenue weights: A 18000, B 16000 → 10000 splits 5294/4706; manual 1:2 of 3000 → 1000/2000.
    EXPECT_EQ(a->quantity, 2);
    EXPECT_EQ(a->revenue, 18000 - 750);
    EXPECT_EQ(a->cogs, 2000);
    // The revenue weights are the goods before the discount: 10000 x 18000 / 34000 is 5294.1. The
    // payment fee share is part of the allocated expenses and does not lower revenue.
    EXPECT_EQ(a->allocatedExpenses, 225 + 5294 + 1000);
    EXPECT_EQ(a->netProfit, 17250 - 2000 - 6519);
    // Margins divide by the goods after the discount share.
    EXPECT_DOUBLE_EQ(a->grossMarginPct, (17250.0 - 2000) / 17250 * 100);
    EXPECT_DOUBLE_EQ(a->netMarginPct, (17250.0 - 2000 - 6519) / 17250 * 100);
    EXPECT_EQ(b->quantity, 2);
    EXPECT_EQ(b->revenue, 16000 - 250);
    EXPECT_EQ(b->allocatedExpenses, 75 + 4706 + 2000);
    EXPECT_EQ(b->avgUnitPrice, 7875);

    // Without counted sales, a common expense lands nowhere.
    EXPECT_TRUE(productProfitability(data, {"2027-01-01", "2027-01-31"}).empty());
}

TEST(Allocation, CommonSharesMatchOneAllocationPerExpense) {
    // Many common expenses of repeated amounts and every method, against the per-expense
    // rule; manual keys include forms that name no product ("07", "+8", " 9").
    std::mt19937 random(7);
    DataSnapshot data;
    for (RecordId o = 40; o > 0; --o) {
        std::vector<OrderItem> lines;
        // The condition draws a new number on each pass, so an order gets one to three lines.
        for (int l = 0; l < 1 + static_cast<int>(random() % 3); ++l)
            lines.push_back(line(1 + random() % 9, 1 + random() % 4, 100 + random() % 5000));
        data.orders.push_back(order(o, "2026-12-" + std::to_string(10 + o % 20), lines,
                                    random() % 300, 0, random() % 200));
    }
    const AllocationMethod methods[] = {AllocationMethod::Revenue, AllocationMethod::Quantity,
                                        AllocationMethod::Manual, AllocationMethod::None};
    // Twelve possible amounts over 300 expenses make repeats certain, and each expense must still
    // be rounded by itself. Two expenses of 7 over two equal weights give 4 and 3 twice, so 8 and
    // 6, while one sum of 14 would give 7 and 7.
    for (RecordId e = 1; e <= 300; ++e) {
        AllocationRatios ratios{{"07", 50}, {"+8", 10}, {" 9", 5}, {"3", 12.5}, {"4", 30}};
        data.expenses.push_back(commonExpense(e, "2026-12-15",
                                              static_cast<Yen>(random() % 12) * 1000 + 7,
                                              methods[random() % 4], ratios));
    }
    const auto rows = productProfitability(data, ALL_DATES);
    const auto sales = productSalesRows(data, ALL_DATES);
    std::unordered_map<RecordId, Yen> expected;
    for (const Expense& e : data.expenses)
        for (const auto& [id, share] :
             allocateCommonExpense(e.amount, e.allocationMethod, sales, e.allocationRatios))
            expected[id] += share;
    const auto lines = productSaleLines(data, ALL_DATES);
    ASSERT_EQ(rows.size(), sales.size());
    for (const ProductProfit& p : rows) {
        Yen fees = 0;
        for (const ProductSaleLine& l : lines.byProduct.at(p.productId)) fees += l.feeShare;
        // allocatedExpenses also holds the payment fee shares, so they are taken off before
        // comparing. A product with no entry in the map reads as 0.
        EXPECT_EQ(p.allocatedExpenses - fees, expected[p.productId]) << "product " << p.productId;
    }
}
