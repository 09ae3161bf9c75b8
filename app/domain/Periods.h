#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Clock.h"
#include "CostModel.h"
#include "Dates.h"
#include "Records.h"

namespace korvela::domain {

struct DataSnapshot;

// Two business dates, both ends inclusive, compared as text.
struct DateRange {
    // Text order equals date order only for zero-padded yyyy-mm-dd. A start later than the end
    // matches nothing.
    std::string start;
    std::string end;
    bool operator==(const DateRange&) const = default;
};

// Wide enough for every four-digit year from month 1 on, so callers need no special case for an
// unlimited period.
inline const DateRange ALL_DATES{"0000-01-01", "9999-12-31"};

extern const LabelTable PERIOD_PRESETS;    // today … custom
extern const LabelTable DASHBOARD_RANGES;  // 7d … all
extern const LabelTable RANKING_METRICS;   // netProfit, revenue, quantity, netMarginPct
inline constexpr char UNCATEGORIZED_LABEL[] = "未分類";

// Read for the "custom" preset only.
struct CustomRange {
    std::optional<std::string> start;
    std::optional<std::string> end;
};

DateRange rangeForPreset(std::string_view preset, const CustomRange& custom = {},
                         const Clock& clock = systemClock());
DateRange dashboardRange(std::string_view key, const Clock& clock = systemClock());

// Inline: every figure asks this once per order and per expense.
inline bool isInRange(std::string_view date, const DateRange& range) {
    return date >= std::string_view(range.start) && date <= std::string_view(range.end);
}
inline bool isInAnyRange(std::string_view date, const std::vector<DateRange>& ranges) {
    for (const DateRange& range : ranges)
        if (isInRange(date, range)) return true;
    return false;
}
std::vector<const Order*> ordersInRange(const DataSnapshot& data, const DateRange& range);
// A payment tied to a production lot moves cash but is no cost of its own: the lot's cost
// reaches the figures through the pieces sold and the year's purchases, once.
inline bool paysForLot(const Expense& e) {
    return e.batchId.has_value();
}
std::vector<const Expense*> expensesInRange(const DataSnapshot& data, const DateRange& range);

struct PeriodStats {
    // Line totals before the order's discount and shipping; totalRevenue includes both.
    Yen goodsRevenue = 0;
    Yen discount = 0;
    Yen shippingIncome = 0;
    Yen totalRevenue = 0;
    std::int64_t unitsSold = 0;
    Yen cogs = 0;
    Yen grossProfit = 0;
    Yen otherExpenses = 0;
    Yen netProfit = 0;
    // Both margins are percentages of totalRevenue, not of goodsRevenue.
    double grossMarginPct = 0;
    double netMarginPct = 0;
};
PeriodStats periodStats(const DataSnapshot& data, const DateRange& range);

// The counted orders' totals per order date and the expenses' per expense date, over a
// range: every figure over days within it is a sum of these, whatever the number of
// orders a day holds. Dates are the records' own texts (views into the snapshot, which must
// outlive this); consecutive records of one date share an entry.
struct DayTotals {
    struct Sales {
        std::string_view date;
        Yen goods = 0;
        Yen discount = 0;
        Yen shipping = 0;
        Yen cogs = 0;
        std::int64_t units = 0;
    };
    struct Spend {
        std::string_view date;
        Yen amount = 0;
    };
    std::vector<Sales> sales;
    std::vector<Spend> expenses;
};
DayTotals dayTotals(const DataSnapshot& data, const DateRange& range);
// The figures of `range` from totals that cover it.
PeriodStats periodStats(const DayTotals& days, const DateRange& range);

struct RankingRow {
    RecordId productId = 0;
    Yen revenue = 0;
    std::int64_t quantity = 0;
    Yen cogs = 0;
    Yen netProfit = 0;
    double netMarginPct = 0;
    Yen grossProfit = 0;
    double grossMarginPct = 0;
};
std::vector<RankingRow> productRanking(const DataSnapshot& data, const DateRange& range);
// Stable; descending unless asked; ties by revenue, larger first.
std::vector<RankingRow> sortRanking(std::vector<RankingRow> rows, std::string_view metric,
                                    bool ascending = false);

struct TimeBucket {
    // timeSeries puts the same key in label and date: yyyy-mm for months, yyyy-mm-dd for days.
    std::string label;
    std::string date;
    Yen revenue = 0;
    Yen expense = 0;
    Yen cogs = 0;
    Yen profit = 0;
};
// granularity "day" or "month"; only buckets that received something, ascending.
// The labels a chart's axis shows for `buckets`: within one year "MM" or "MM-DD"; over
// several years the year stays, as "2025/01" or "2025/12/31", so months of two years never
// read alike.
std::vector<std::string> bucketAxisLabels(const std::vector<TimeBucket>& buckets);

std::vector<TimeBucket> timeSeries(const DataSnapshot& data, const DateRange& range,
                                   std::string_view granularity,
                                   std::optional<RecordId> productId = std::nullopt);
std::vector<TimeBucket> timeSeries(const DayTotals& days, const DateRange& range,
                                   std::string_view granularity);

struct MonthlySummaryRow {
    // The month as yyyy-mm.
    std::string month;
    Yen revenue = 0;
    Yen expenses = 0;
    Yen cogs = 0;
    Yen grossProfit = 0;
    Yen netProfit = 0;
};
std::vector<MonthlySummaryRow> buildMonthlySummary(const DataSnapshot& data,
                                                   const DateRange& range);
std::vector<MonthlySummaryRow> buildMonthlySummary(const DayTotals& days, const DateRange& range);

struct ExpenseShare {
    std::string categoryName;
    Yen amount = 0;
    // Share of the range's expense total in percent, 0 when that total is 0.
    double pct = 0;
};
std::vector<ExpenseShare> buildExpenseBreakdown(const DataSnapshot& data, const DateRange& range);

std::optional<double> relativeChangePct(double current, double previous);

struct ComparisonEntry {
    double value = 0;
    // Empty when the previous value was 0, which differs from 0 for no change.
    std::optional<double> diffPct;
};
struct MonthComparison {
    ComparisonEntry revenue;
    ComparisonEntry expenses;
    ComparisonEntry netProfit;
    ComparisonEntry margin;
};
MonthComparison monthComparison(const DataSnapshot& data, const Clock& clock = systemClock());
MonthComparison monthComparison(const DayTotals& days, const Clock& clock = systemClock());
// The ranges monthComparison reads: this month and the last.
DateRange comparedMonths(const Clock& clock = systemClock());

DateRange fiscalYearToDate(int fiscalStartMonth, const Clock& clock = systemClock());
// The fiscal year `day` falls in, named by the calendar year it starts in.
int fiscalYearContaining(int fiscalStartMonth, const Date& day);
std::string formatPeriodLabel(const DateRange& range, const Clock& clock = systemClock());

}  // namespace korvela::domain
