/*
 * Turns the orders and expenses of a snapshot into the figures of a span of days: period totals,
 * chart series, monthly rows, expense shares and a month-on-month comparison. Preset keys and the
 * clock first become a DateRange; dayTotals then walks the records once, and periodStats,
 * timeSeries and buildMonthlySummary add up its days instead of reading the records again. Those
 * readers filter by their own range, so one DayTotals built for a wide range can serve several
 * narrower ones, but a range reaching beyond it comes out short. The overloads taking a
 * DataSnapshot build the totals for exactly the range asked for.
 */
#include "Periods.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "Allocation.h"
#include "Dates.h"
#include "Format.h"
#include "Snapshot.h"

namespace korvela::domain {

using namespace std::chrono;

// The keys are matched by text in rangeForPreset, where a key without a branch means all dates: a
// preset added here needs its branch there.
const LabelTable PERIOD_PRESETS = {
    {"today", "今日"}, {"week", "今週"},     {"month", "今月"}, {"lastMonth", "先月"},
    {"year", "今年"},  {"lastYear", "前年"}, {"all", "全期間"}, {"custom", "カスタム"}};

// Keys of dashboardRange, under the same rule: one it has no branch for charts all dates.
const LabelTable DASHBOARD_RANGES = {{"7d", "7日"},   {"30d", "30日"}, {"3m", "3ヶ月"},
                                     {"6m", "6ヶ月"}, {"1y", "1年"},   {"all", "全期間"}};

// Keys of sortRanking, whose fallback is netProfit: that key has no branch of its own.
const LabelTable RANKING_METRICS = {{"netProfit", "利益額"},
                                    {"revenue", "売上"},
                                    {"quantity", "販売数"},
                                    {"netMarginPct", "利益率"}};

// Ranges include both ends, and the running presets stop at today, not at the end of their week,
// month or year. An unknown preset gives all dates, just as "all" does.
DateRange rangeForPreset(std::string_view preset, const CustomRange& custom, const Clock& clock) {
    const Date today = localToday(clock);
    const std::string t = isoDate(today);
    if (preset == "today") return {t, t};
    if (preset == "week") {
        const weekday wd{sys_days{today}};
        // c_encoding counts from Sunday = 0, so adding 6 modulo 7 makes Monday 0: a Wednesday
        // gives (3 + 6) % 7 = 2 days back, a Sunday (0 + 6) % 7 = 6.
        const int sinceMonday = static_cast<int>((wd.c_encoding() + 6) % 7);
        return {isoDate(addDays(today, -sinceMonday)), t};
    }
    if (preset == "month") return {isoDate(firstOfMonth(today)), t};
    if (preset == "lastMonth") {
        const Date previous = addMonths(firstOfMonth(today), -1);
        return {isoDate(previous), isoDate(lastOfMonth(previous))};
    }
    if (preset == "year") return {isoDate(Date{today.year(), January, day{1}}), t};
    // Last year up to the same day, not the whole year, so that it compares with "year": on
    // 2025-05-10 it is 2024-01-01 to 2024-05-10.
    if (preset == "lastYear") {
        return {isoDate(Date{today.year() - years{1}, January, day{1}}),
                isoDate(addMonths(today, -12))};
    }
    // A bound left open becomes today.
    if (preset == "custom") return {custom.start.value_or(t), custom.end.value_or(t)};
    return ALL_DATES;
}

DateRange dashboardRange(std::string_view key, const Clock& clock) {
    const Date today = localToday(clock);
    const std::string t = isoDate(today);
    // Today counts as one of the days, hence 6 back for 7 days and 29 back for 30.
    if (key == "7d") return {isoDate(addDays(today, -6)), t};
    if (key == "30d") return {isoDate(addDays(today, -29)), t};
    // Whole calendar months with the running one as the last: on 2025-05-10, "3m" goes back 2
    // months and starts on 2025-03-01.
    const auto monthsBack = [&](int n) {
        return DateRange{isoDate(addMonths(firstOfMonth(today), -n)), t};
    };
    if (key == "3m") return monthsBack(2);
    if (key == "6m") return monthsBack(5);
    if (key == "1y") return monthsBack(11);
    return ALL_DATES;
}

// Takes orders of every status; a caller after revenue must filter. The pointers lead into
// data.orders and hold as long as that vector is neither changed nor destroyed.
std::vector<const Order*> ordersInRange(const DataSnapshot& data, const DateRange& range) {
    std::vector<const Order*> out;
    for (const Order& o : data.orders)
        if (isInRange(o.orderDate, range)) out.push_back(&o);
    return out;
}

std::vector<const Expense*> expensesInRange(const DataSnapshot& data, const DateRange& range) {
    std::vector<const Expense*> out;
    for (const Expense& e : data.expenses)
        if (isInRange(e.expenseDate, range)) out.push_back(&e);
    return out;
}

// One entry per run of records sharing a date, with no entry for a day without any. Were the
// records not grouped by date, a day would appear in several entries; the readers here add entries
// up, so their sums would still hold.
DayTotals dayTotals(const DataSnapshot& data, const DateRange& range) {
    DayTotals days;
    UnitCosts unitCost(data);
    const std::vector<Order>& orders = data.orders;
    for (std::size_t k = 0; k < orders.size(); ++k) {
        prefetchLinesAhead(orders, k);
        const Order& order = orders[k];
        if (!isInRange(order.orderDate, range) || !isRevenueStatus(order.status)) continue;
        // Orders come newest first: most share the date of the one before.
        if (days.sales.empty() || days.sales.back().date != order.orderDate)
            days.sales.push_back({order.orderDate});
        DayTotals::Sales& day = days.sales.back();
        day.discount += order.discount;
        day.shipping += order.shippingIncome;
        for (const OrderItem& item : order.items) {
            day.goods += item.quantity * item.unitPrice;
            day.units += item.quantity;
            // The cost is asked for as of the order's date, so one product may cost differently
            // from day to day.
            day.cogs += item.quantity * unitCost(item.productId, order.orderDate);
        }
    }
    for (const Expense& e : data.expenses) {
        // Expenses paying for a lot are left out here, in the one-product series and in the
        // breakdown; the three must keep the same rule for their expense sums to agree.
        if (!isInRange(e.expenseDate, range) || paysForLot(e)) continue;
        if (days.expenses.empty() || days.expenses.back().date != e.expenseDate)
            days.expenses.push_back({e.expenseDate});
        days.expenses.back().amount += e.amount;
    }
    return days;
}

// Goods 10,000 less discount 500 plus shipping 800 is revenue 10,300; less cost 4,000, gross
// profit 6,300; less other expenses 1,300, net profit 5,000, a net margin of about 48.5%. With no
// revenue both margins are 0, through percentOf.
PeriodStats periodStats(const DayTotals& days, const DateRange& range) {
    PeriodStats s;
    for (const DayTotals::Sales& day : days.sales) {
        if (!isInRange(day.date, range)) continue;
        s.goodsRevenue += day.goods;
        s.discount += day.discount;
        s.shippingIncome += day.shipping;
        s.unitsSold += day.units;
        s.cogs += day.cogs;
    }
    s.totalRevenue = s.goodsRevenue - s.discount + s.shippingIncome;
    s.grossProfit = s.totalRevenue - s.cogs;
    for (const DayTotals::Spend& day : days.expenses)
        if (isInRange(day.date, range)) s.otherExpenses += day.amount;
    s.netProfit = s.grossProfit - s.otherExpenses;
    s.grossMarginPct =
        percentOf(static_cast<double>(s.grossProfit), static_cast<double>(s.totalRevenue));
    s.netMarginPct =
        percentOf(static_cast<double>(s.netProfit), static_cast<double>(s.totalRevenue));
    return s;
}

PeriodStats periodStats(const DataSnapshot& data, const DateRange& range) {
    return periodStats(dayTotals(data, range), range);
}

std::vector<RankingRow> productRanking(const DataSnapshot& data, const DateRange& range) {
    std::vector<RankingRow> rows;
    for (const ProductProfit& p : productProfitability(data, range)) {
        rows.push_back({p.productId, p.revenue, p.quantity, p.cogs, p.netProfit, p.netMarginPct,
                        p.grossProfit, p.grossMarginPct});
    }
    return rows;
}

// Equal values fall back to the higher revenue first, whichever the direction: of two products
// with 5 sold, the one at 9,000 precedes the one at 3,000 even when ascending. Rows equal in both
// keep their incoming order.
std::vector<RankingRow> sortRanking(std::vector<RankingRow> rows, std::string_view metric,
                                    bool ascending) {
    const auto value = [metric](const RankingRow& r) -> double {
        if (metric == "revenue") return static_cast<double>(r.revenue);
        if (metric == "quantity") return static_cast<double>(r.quantity);
        if (metric == "netMarginPct") return r.netMarginPct;
        return static_cast<double>(r.netProfit);
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const RankingRow& a, const RankingRow& b) {
        const double va = value(a), vb = value(b);
        if (va != vb) return ascending ? va < vb : va > vb;
        return a.revenue > b.revenue;
    });
    return rows;
}

namespace {

// The buckets of a time series: keyed by the first `keyLength` characters of a date.
class Buckets {
public:
    Buckets(const DateRange& range, std::string_view granularity)
        : m_keyLength(granularity == "month" ? 7 : 10),
          m_first(keyOf(range.start)),
          m_last(keyOf(range.end)) {}

    // The result is a view into `date`, so it lives no longer than that text. Keys are ISO date
    // prefixes, which is why comparing them as text compares them in time.
    std::string_view keyOf(std::string_view date) const {
        return (date.empty() ? std::string_view("1900-01-01") : date).substr(0, m_keyLength);
    }
    // The bucket of `date`; none outside the range's first and last buckets.
    TimeBucket* of(std::string_view date) {
        const std::string_view key = keyOf(date);
        if (key < m_first || key > m_last) return nullptr;
        // Records come newest first: most share the bucket of the one before.
        if (m_lastBucket && key == m_lastKey) return m_lastBucket;
        auto it = m_buckets.find(key);
        if (it == m_buckets.end()) {
            it = m_buckets.emplace(std::string(key), TimeBucket{}).first;
            it->second.label = it->second.date = it->first;
        }
        // Remember the map's own key, not `key`, which views the caller's text. Nodes of a
        // std::map stay in place as others are added, so this view and the pointer below remain
        // valid.
        m_lastKey = it->first;
        m_lastBucket = &it->second;
        return m_lastBucket;
    }
    // Call once, after the last record: profit is worked out here and the buckets are moved out.
    // The map yields them oldest first, though records arrive newest first; a day or month without
    // records has no bucket.
    std::vector<TimeBucket> take() {
        std::vector<TimeBucket> out;
        out.reserve(m_buckets.size());
        for (auto& [key, b] : m_buckets) {
            b.profit = b.revenue - b.cogs - b.expense;
            out.push_back(std::move(b));
        }
        return out;
    }

private:
    // Must stay declared before m_first and m_last: members are initialised in this order, and
    // keyOf reads the length to build both.
    std::size_t m_keyLength;
    std::string m_first;
    std::string m_last;
    std::map<std::string, TimeBucket, std::less<>> m_buckets;
    std::string_view m_lastKey;
    TimeBucket* m_lastBucket = nullptr;
};

}  // namespace

std::vector<TimeBucket> timeSeries(const DayTotals& days, const DateRange& range,
                                   std::string_view granularity) {
    Buckets buckets(range, granularity);
    // Inside both its bucket and the range: a week charted by month is that week's orders.
    for (const DayTotals::Sales& day : days.sales) {
        if (!isInRange(day.date, range)) continue;
        if (TimeBucket* b = buckets.of(day.date)) {
            b->revenue += day.goods + day.shipping - day.discount;
            b->cogs += day.cogs;
        }
    }
    for (const DayTotals::Spend& day : days.expenses) {
        if (!isInRange(day.date, range)) continue;
        if (TimeBucket* b = buckets.of(day.date)) b->expense += day.amount;
    }
    return buckets.take();
}

// For one product, series do not add up to the shop's: an order with shipping 500 holding products
// A and B puts the full 500 in the series of each.
std::vector<TimeBucket> timeSeries(const DataSnapshot& data, const DateRange& range,
                                   std::string_view granularity,
                                   std::optional<RecordId> productId) {
    if (!productId) return timeSeries(dayTotals(data, range), range, granularity);
    // One product: its lines, and the whole shipping and discount of each order it is in.
    Buckets buckets(range, granularity);
    UnitCosts unitCost(data);
    const std::vector<Order>& orders = data.orders;
    for (std::size_t k = 0; k < orders.size(); ++k) {
        prefetchLinesAhead(orders, k);
        const Order& order = orders[k];
        if (!isRevenueStatus(order.status) || !isInRange(order.orderDate, range)) continue;
        // Settled before anything is added, so the order's shipping and discount below count once
        // even when the product has several lines in it.
        bool hasLine = false;
        for (const OrderItem& item : order.items) hasLine = hasLine || item.productId == *productId;
        if (!hasLine) continue;
        TimeBucket* b = buckets.of(order.orderDate);
        if (!b) continue;
        for (const OrderItem& item : order.items) {
            if (item.productId != *productId) continue;
            b->revenue += item.quantity * item.unitPrice;
            b->cogs += item.quantity * unitCost(item.productId, order.orderDate);
        }
        b->revenue += order.shippingIncome - order.discount;
    }
    for (const Expense& e : data.expenses) {
        // Just the expenses carrying this product's id; general ones are not shared out, so profit
        // here is before them.
        if (!isInRange(e.expenseDate, range) || e.productId != *productId || paysForLot(e))
            continue;
        if (TimeBucket* b = buckets.of(e.expenseDate)) b->expense += e.amount;
    }
    return buckets.take();
}

// Months come out oldest first, and one without sales or expenses has no row. A month with
// expenses alone still gets one, with a negative net profit.
std::vector<MonthlySummaryRow> buildMonthlySummary(const DayTotals& days, const DateRange& range) {
    std::map<std::string, MonthlySummaryRow, std::less<>> months;
    const auto row = [&](std::string_view date) -> MonthlySummaryRow& {
        const std::string_view month = date.substr(0, 7);
        auto it = months.find(month);
        if (it == months.end()) {
            it = months.emplace(std::string(month), MonthlySummaryRow{}).first;
            it->second.month = it->first;
        }
        return it->second;
    };
    for (const DayTotals::Sales& day : days.sales) {
        if (!isInRange(day.date, range)) continue;
        MonthlySummaryRow& r = row(day.date);
        r.revenue += day.goods + day.shipping - day.discount;
        r.cogs += day.cogs;
    }
    for (const DayTotals::Spend& day : days.expenses)
        if (isInRange(day.date, range)) row(day.date).expenses += day.amount;
    std::vector<MonthlySummaryRow> out;
    out.reserve(months.size());
    for (auto& [month, r] : months) {
        r.grossProfit = r.revenue - r.cogs;
        r.netProfit = r.revenue - r.cogs - r.expenses;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<MonthlySummaryRow> buildMonthlySummary(const DataSnapshot& data,
                                                   const DateRange& range) {
    return buildMonthlySummary(dayTotals(data, range), range);
}

std::vector<ExpenseShare> buildExpenseBreakdown(const DataSnapshot& data, const DateRange& range) {
    std::vector<ExpenseShare> groups;
    // Keyed by views of the expenses' own names: a group's name is copied once, not per expense.
    std::unordered_map<std::string_view, std::size_t> index;
    Yen total = 0;
    for (const Expense& e : data.expenses) {
        if (!isInRange(e.expenseDate, range) || paysForLot(e)) continue;
        const std::string_view name = e.categoryName && !e.categoryName->empty()
                                          ? std::string_view(*e.categoryName)
                                          : std::string_view(UNCATEGORIZED_LABEL);
        // The map holds positions, not pointers, since groups may move as it grows. groups.size()
        // is taken before the push, so it is the new group's place. The sort below makes these
        // positions stale: no lookup may follow it.
        auto [it, inserted] = index.try_emplace(name, groups.size());
        if (inserted) groups.push_back({std::string(name), 0, 0});
        groups[it->second].amount += e.amount;
        total += e.amount;
    }
    for (ExpenseShare& g : groups)
        g.pct =
            total == 0 ? 0.0 : static_cast<double>(g.amount) / static_cast<double>(total) * 100.0;
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const ExpenseShare& a, const ExpenseShare& b) { return a.amount > b.amount; });
    return groups;
}

std::optional<double> relativeChangePct(double current, double previous) {
    if (previous == 0) return std::nullopt;
    // Dividing by the magnitude keeps the sign true to the direction when the earlier value is a
    // loss: from −200 to 100 is 300 / 200, or +150%.
    return (current - previous) / std::abs(previous) * 100.0;
}

// From the first day of last month to today: the least that the DayTotals given to monthComparison
// must cover.
DateRange comparedMonths(const Clock& clock) {
    return {rangeForPreset("lastMonth", {}, clock).start, rangeForPreset("month", {}, clock).end};
}

// The running month up to today is set against the whole of last month, so early in a month the
// amounts tend to look low.
MonthComparison monthComparison(const DayTotals& days, const Clock& clock) {
    const PeriodStats now = periodStats(days, rangeForPreset("month", {}, clock));
    const PeriodStats before = periodStats(days, rangeForPreset("lastMonth", {}, clock));
    const auto entry = [](double value, double previous) {
        return ComparisonEntry{value, relativeChangePct(value, previous)};
    };
    // The margin's change is relative too, not in points: from 20% to 25% reads as +25%.
    return {
        entry(static_cast<double>(now.totalRevenue), static_cast<double>(before.totalRevenue)),
        entry(static_cast<double>(now.otherExpenses), static_cast<double>(before.otherExpenses)),
        entry(static_cast<double>(now.netProfit), static_cast<double>(before.netProfit)),
        entry(now.netMarginPct, before.netMarginPct)};
}

MonthComparison monthComparison(const DataSnapshot& data, const Clock& clock) {
    return monthComparison(dayTotals(data, comparedMonths(clock)), clock);
}

// A fiscal year goes by the calendar year it starts in: with a start in April, 2025-03-31 belongs
// to 2024 and 2025-04-01 to 2025.
int fiscalYearContaining(int fiscalStartMonth, const Date& day) {
    const int y = static_cast<int>(day.year());
    return static_cast<int>(static_cast<unsigned>(day.month())) < fiscalStartMonth ? y - 1 : y;
}

// fiscalStartMonth must be 1 to 12, or the start is no valid date.
DateRange fiscalYearToDate(int fiscalStartMonth, const Clock& clock) {
    const Date today = localToday(clock);
    const Date start{year{fiscalYearContaining(fiscalStartMonth, today)},
                     month{static_cast<unsigned>(fiscalStartMonth)}, day{1}};
    return {isoDate(start), isoDate(today)};
}

std::string formatPeriodLabel(const DateRange& range, const Clock& clock) {
    // The start alone decides: a range from the earliest date reads as the whole period whatever
    // its end.
    if (range.start == ALL_DATES.start) return "全期間";
    return formatDateJa(range.start, clock) + " 〜 " + formatDateJa(range.end, clock);
}

// When all buckets share a year it is dropped: "2025-03" becomes "03" and "2025-03-14" becomes
// "03-14". Across years the full label stays, with slashes: "2024/12".
std::vector<std::string> bucketAxisLabels(const std::vector<TimeBucket>& buckets) {
    bool oneYear = true;
    for (const TimeBucket& b : buckets)
        oneYear = oneYear && b.label.size() >= 4 && !buckets.empty() &&
                  b.label.compare(0, 4, buckets.front().label, 0, 4) == 0;
    std::vector<std::string> labels;
    labels.reserve(buckets.size());
    for (const TimeBucket& b : buckets) {
        if (oneYear) {
            labels.push_back(b.label.size() > 5 ? b.label.substr(5) : std::string());
            continue;
        }
        std::string label = b.label;
        std::replace(label.begin(), label.end(), '-', '/');
        labels.push_back(std::move(label));
    }
    return labels;
}

}  // namespace korvela::domain
