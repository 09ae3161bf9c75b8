#include "DashboardFigures.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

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
    // The ranking is half the work and needs nothing of the rest: it runs beside it, on the
    // books that stay as they are until this returns.
    std::future<std::vector<domain::RankingRow>> ranking;
    try {
        ranking = std::async(std::launch::async, [&data, range = f.range] {
            return domain::productRanking(data, range);
        });
    } catch (const std::system_error&) {
        // no thread to be had: computed below, in turn
    }
    const domain::DateRange months = domain::comparedMonths(clock);
    const domain::DateRange fiscal = domain::fiscalYearToDate(fiscalStartMonth, clock);
    // One pass over the orders for the period, the two months and the fiscal year: each
    // figure then adds up days, not orders.
    const domain::DayTotals days =
        domain::dayTotals(data, {std::min({f.range.start, months.start, fiscal.start}),
                                 std::max({f.range.end, months.end, fiscal.end})});
    f.stats = domain::periodStats(days, f.range);
    f.comparison = domain::monthComparison(days, clock);
    f.series =
        domain::timeSeries(days, f.range, rangeKey == "7d" || rangeKey == "30d" ? "day" : "month");
    f.breakdown = domain::buildExpenseBreakdown(data, f.range);
    f.draws =
        domain::buildDrawPlan(days, data, fiscal, domain::readDrawPlanMonthly(data.sharedSettings));
    f.ranking = ranking.valid() ? ranking.get() : domain::productRanking(data, f.range);
    return f;
}

}  // namespace korvela::screens
