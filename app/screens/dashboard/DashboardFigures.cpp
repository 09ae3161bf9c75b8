/*
 * Gathers the dashboard's figures from one snapshot and clock, so that they all describe the same
 * state of the books.
 */
#include "DashboardFigures.h"

#include <cmath>

namespace korvela::screens {

int fiscalStartOf(double setting) {
    // NaN must be caught before the cast. Fractions are dropped, so 4.7 gives 4, but 12.5 is out
    // of range and gives 1.
    if (!std::isfinite(setting) || setting < 1 || setting > 12) return 1;
    return static_cast<int>(setting);
}

DashboardFigures dashboardFigures(const domain::DataSnapshot& data, const std::string& rangeKey,
                                  int fiscalStartMonth, const domain::Clock& clock) {
    DashboardFigures f;
    f.range = domain::dashboardRange(rangeKey, clock);
    f.stats = domain::periodStats(data, f.range);
    f.comparison = domain::monthComparison(data, clock);
    f.series =
        domain::timeSeries(data, f.range, rangeKey == "7d" || rangeKey == "30d" ? "day" : "month");
    f.ranking = domain::productRanking(data, f.range);
    f.breakdown = domain::buildExpenseBreakdown(data, f.range);
    // Draws cover the fiscal year to date, whatever range is chosen.
    f.draws = domain::buildDrawPlan(data, domain::fiscalYearToDate(fiscalStartMonth, clock),
                                    domain::readDrawPlanMonthly(data.sharedSettings));
    return f;
}

}  // namespace korvela::screens
