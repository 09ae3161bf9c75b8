#pragma once

#include <map>
#include <string>
#include <vector>

#include "CostModel.h"
#include "Periods.h"
#include "Records.h"

namespace korvela::domain {

// A declaration is enough here, since buildDrawPlan takes it by reference.
struct DataSnapshot;

extern const LabelTable DRAW_KIND_LABELS;
extern const std::vector<std::string_view> DRAW_METHODS;
inline constexpr char DRAW_PLAN_KEY[] = "draw_plan_monthly";

struct DrawPlanRow {
    std::string month;
    Yen profit = 0;
    Yen cumProfit = 0;
    Yen plan = 0;
    Yen cumPlan = 0;
    Yen drawNet = 0;
    Yen cumDraw = 0;
    // cumProfit − cumDraw; negative once more has been drawn than earned.
    Yen balance = 0;
    // cumPlan − cumDraw; negative when draws run ahead of the plan, 0 without a plan.
    Yen planGap = 0;
};

struct DrawPlanSummary {
    Yen totalDraw = 0;
    Yen totalProfit = 0;
    Yen balance = 0;
    Yen planGap = 0;
    Yen planMonthly = 0;
};

struct DrawPlan {
    std::vector<DrawPlanRow> rows;
    DrawPlanSummary summary;
};

struct MonthProfit {
    std::string month;
    Yen netProfit = 0;
};

// The monthly plan in whole yen; 0 when absent, not a number or not above 0.
Yen readDrawPlanMonthly(const SharedSettings& shared);
std::map<std::string, Yen> drawNetByMonth(const std::vector<Draw>& draws);
std::vector<DrawPlanRow> drawPlanRows(const std::vector<MonthProfit>& profits,
                                      const std::vector<Draw>& draws, Yen plan);
DrawPlanSummary summarizeDrawPlan(const std::vector<DrawPlanRow>& rows);
DrawPlan buildDrawPlan(const DataSnapshot& data, const DateRange& range, Yen plan);
// The same from day totals that cover `range`; the draws are read from `data`.
DrawPlan buildDrawPlan(const DayTotals& days, const DataSnapshot& data, const DateRange& range,
                       Yen plan);

}  // namespace korvela::domain
