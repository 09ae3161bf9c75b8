#pragma once

#include <string>
#include <vector>

#include "Draws.h"
#include "Periods.h"
#include "Snapshot.h"

// Every figure of the dashboard for one range, as a plain function of the books.
namespace korvela::screens {

inline constexpr const char* CHART_PALETTE[] = {"#18181b", "#f59e0b", "#10b981", "#6366f1",
                                                "#ec4899", "#8b5cf6", "#64748b", "#f97316"};

struct DashboardFigures {
    domain::DateRange range;
    domain::PeriodStats stats;
    domain::MonthComparison comparison;
    std::vector<domain::TimeBucket> series;
    std::vector<domain::RankingRow> ranking;  // unsorted; sorted per metric by the page
    std::vector<domain::ExpenseShare> breakdown;
    domain::DrawPlan draws;
};

// The fiscal start month of the settings, 1 when unset or out of 1…12.
int fiscalStartOf(double setting);

DashboardFigures dashboardFigures(const domain::DataSnapshot& data, const std::string& rangeKey,
                                  int fiscalStartMonth, const domain::Clock& clock);

}  // namespace korvela::screens
