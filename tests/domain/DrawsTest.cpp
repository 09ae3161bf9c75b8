/*
 * Checks how draws are netted by month, accumulated beside profit and compared with a monthly
 * plan. The draw helper builds the input rows, which go through drawPlanRows and summarizeDrawPlan
 * directly, or through buildDrawPlan with a whole snapshot and a date range. The stored plan
 * setting is read in a test of its own.
 */
#include <gtest/gtest.h>

#include "Draws.h"
#include "Fixtures.h"
#include "Snapshot.h"

using namespace korvela;
using namespace korvela::domain;

namespace {

Draw draw(std::string date, std::string kind, Yen amount) {
    Draw d;
    d.drawDate = std::move(date);
    d.kind = std::move(kind);
    d.amount = amount;
    return d;
}

}  // namespace

TEST(Draws, PlanReadsOnlyPositiveNumbers) {
    // Absent, empty, negative and non-numeric settings all read as 0, meaning no plan; a fraction
    // is cut rather than rounded, so 99.9 gives 99.
    const std::vector<std::pair<std::optional<std::string>, Yen>> cases = {
        {std::nullopt, 0}, {"", 0},      {"-5", 0},         {"abc", 0},
        {"0", 0},          {"99.9", 99}, {"300000", 300000}};
    for (const auto& [stored, expected] : cases) {
        SharedSettings shared;
        if (stored) shared[DRAW_PLAN_KEY] = *stored;
        EXPECT_EQ(readDrawPlanMonthly(shared), expected) << stored.value_or("(absent)");
    }
}

TEST(Draws, PlanAccruesOnlyForMonthsWithRows) {
    // May has no profit and no draw, so it gets no row and adds no plan: June stands at 2 × 300000
    // = 600000. The repayment lowers the running draw from 250000 to 200000, which leaves a gap of
    // 400000.
    const auto rows = drawPlanRows(
        {{"2026-04", 100000}, {"2026-06", 50000}},
        {draw("2026-04-25", "draw", 250000), draw("2026-06-10", "repay", 50000)}, 300000);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cumPlan, 300000);
    EXPECT_EQ(rows[1].cumPlan, 600000);
    EXPECT_EQ(rows[1].drawNet, -50000);
    EXPECT_EQ(rows[1].cumDraw, 200000);
    EXPECT_EQ(rows[1].balance, 150000 - 200000);
    EXPECT_EQ(rows[1].planGap, 400000);
    const DrawPlanSummary s = summarizeDrawPlan(rows);
    EXPECT_EQ(s.totalDraw, 200000);
    EXPECT_EQ(s.totalProfit, 150000);
    EXPECT_EQ(s.planMonthly, 300000);

    // Without a plan the gap stays 0 instead of turning into minus the amount drawn.
    const auto noPlan = drawPlanRows({{"2026-04", 1}}, {draw("2026-04-01", "draw", 5)}, 0);
    EXPECT_EQ(noPlan[0].planGap, 0);
    EXPECT_EQ(noPlan[0].cumPlan, 0);
    EXPECT_EQ(summarizeDrawPlan({}).balance, 0);
}

TEST(Draws, FiscalYearPlanLeavesEarlierDrawsOut) {
    DataSnapshot data;
    data.orders = {
        korvela::testing::order(1, "2025-04-10", {korvela::testing::line(1, 1, 100000)})};
    data.draws = {draw("2025-05-01", "draw", 30000), draw("2025-03-31", "draw", 99999)};
    // The year runs from 2025-04-01 to 2026-02-15, so the draw of 31 March falls one day outside
    // it.
    const DateRange fy = fiscalYearToDate(4, korvela::testing::tokyoNoon(2026, 2, 15));
    const DrawPlan plan = buildDrawPlan(data, fy, 0);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].month, "2025-04");
    EXPECT_EQ(plan.summary.totalDraw, 30000);
    EXPECT_EQ(plan.summary.totalProfit, 100000);
    EXPECT_EQ(plan.summary.balance, 70000);
    EXPECT_TRUE(buildDrawPlan(DataSnapshot{}, fy, 300000).rows.empty());
    EXPECT_EQ(drawNetByMonth({draw("", "draw", 5)}).size(), 0u);
}
