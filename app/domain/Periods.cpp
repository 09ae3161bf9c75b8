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

const LabelTable PERIOD_PRESETS = {
    {"today", "今日"}, {"week", "今週"},     {"month", "今月"}, {"lastMonth", "先月"},
    {"year", "今年"},  {"lastYear", "前年"}, {"all", "全期間"}, {"custom", "カスタム"}};

const LabelTable DASHBOARD_RANGES = {{"7d", "7日"},   {"30d", "30日"}, {"3m", "3ヶ月"},
                                     {"6m", "6ヶ月"}, {"1y", "1年"},   {"all", "全期間"}};

const LabelTable RANKING_METRICS = {{"netProfit", "利益額"},
                                    {"revenue", "売上"},
                                    {"quantity", "販売数"},
                                    {"netMarginPct", "利益率"}};

DateRange rangeForPreset(std::string_view preset, const CustomRange& custom, const Clock& clock) {
    const Date today = localToday(clock);
    const std::string t = isoDate(today);
    if (preset == "today") return {t, t};
    if (preset == "week") {
        const weekday wd{sys_days{today}};
        const int sinceMonday = static_cast<int>((wd.c_encoding() + 6) % 7);
        return {isoDate(addDays(today, -sinceMonday)), t};
    }
    if (preset == "month") return {isoDate(firstOfMonth(today)), t};
    if (preset == "lastMonth") {
        const Date previous = addMonths(firstOfMonth(today), -1);
        return {isoDate(previous), isoDate(lastOfMonth(previous))};
    }
    if (preset == "year") return {isoDate(Date{today.year(), January, day{1}}), t};
    if (preset == "lastYear") {
        return {isoDate(Date{today.year() - years{1}, January, day{1}}),
                isoDate(addMonths(today, -12))};
    }
    if (preset == "custom") return {custom.start.value_or(t), custom.end.value_or(t)};
    return ALL_DATES;
}

DateRange dashboardRange(std::string_view key, const Clock& clock) {
    const Date today = localToday(clock);
    const std::string t = isoDate(today);
    if (key == "7d") return {isoDate(addDays(today, -6)), t};
    if (key == "30d") return {isoDate(addDays(today, -29)), t};
    const auto monthsBack = [&](int n) {
        return DateRange{isoDate(addMonths(firstOfMonth(today), -n)), t};
    };
    if (key == "3m") return monthsBack(2);
    if (key == "6m") return monthsBack(5);
    if (key == "1y") return monthsBack(11);
    return ALL_DATES;
}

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

PeriodStats periodStats(const DataSnapshot& data, const DateRange& range) {
    PeriodStats s;
    UnitCosts unitCost(data);
    const std::vector<Order>& orders = data.orders;
    for (std::size_t k = 0; k < orders.size(); ++k) {
        prefetchLinesAhead(orders, k);
        const Order& order = orders[k];
        if (!isInRange(order.orderDate, range) || !isRevenueStatus(order.status)) continue;
        s.discount += order.discount;
        s.shippingIncome += order.shippingIncome;
        for (const OrderItem& item : order.items) {
            s.goodsRevenue += item.quantity * item.unitPrice;
            s.unitsSold += item.quantity;
            s.cogs += item.quantity * unitCost(item.productId);
        }
    }
    s.totalRevenue = s.goodsRevenue - s.discount + s.shippingIncome;
    s.grossProfit = s.totalRevenue - s.cogs;
    for (const Expense& e : data.expenses)
        if (isInRange(e.expenseDate, range)) s.otherExpenses += e.amount;
    s.netProfit = s.grossProfit - s.otherExpenses;
    s.grossMarginPct =
        percentOf(static_cast<double>(s.grossProfit), static_cast<double>(s.totalRevenue));
    s.netMarginPct =
        percentOf(static_cast<double>(s.netProfit), static_cast<double>(s.totalRevenue));
    return s;
}

std::vector<RankingRow> productRanking(const DataSnapshot& data, const DateRange& range) {
    std::vector<RankingRow> rows;
    for (const ProductProfit& p : productProfitability(data, range)) {
        rows.push_back({p.productId, p.revenue, p.quantity, p.cogs, p.netProfit, p.netMarginPct,
                        p.grossProfit, p.grossMarginPct});
    }
    return rows;
}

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

std::vector<TimeBucket> timeSeries(const DataSnapshot& data, const DateRange& range,
                                   std::string_view granularity,
                                   std::optional<RecordId> productId) {
    const std::size_t keyLength = granularity == "month" ? 7 : 10;
    const auto keyOf = [keyLength](const std::string& date) {
        return std::string_view(date.empty() ? std::string_view("1900-01-01") : date)
            .substr(0, keyLength);
    };
    const std::string_view first = keyOf(range.start), last = keyOf(range.end);
    std::map<std::string, TimeBucket, std::less<>> buckets;
    UnitCosts unitCost(data);
    // Orders and expenses come newest first: most share the bucket of the one before.
    std::string_view lastKey;
    TimeBucket* lastBucket = nullptr;
    const auto bucket = [&](std::string_view key) -> TimeBucket& {
        if (lastBucket && key == lastKey) return *lastBucket;
        auto it = buckets.find(key);
        if (it == buckets.end()) {
            it = buckets.emplace(std::string(key), TimeBucket{}).first;
            it->second.label = it->second.date = it->first;
        }
        lastKey = it->first;
        lastBucket = &it->second;
        return it->second;
    };

    const std::vector<Order>& orders = data.orders;
    for (std::size_t k = 0; k < orders.size(); ++k) {
        prefetchLinesAhead(orders, k);
        const Order& order = orders[k];
        // Inside both its bucket and the range: a week charted by month is that week's orders.
        if (!isRevenueStatus(order.status) || !isInRange(order.orderDate, range)) continue;
        const std::string_view key = keyOf(order.orderDate);
        if (key < first || key > last) continue;
        bool hasLine = !productId;
        for (const OrderItem& item : order.items) hasLine = hasLine || item.productId == *productId;
        if (!hasLine) continue;
        TimeBucket& b = bucket(key);
        for (const OrderItem& item : order.items) {
            if (productId && item.productId != *productId) continue;
            b.revenue += item.quantity * item.unitPrice;
            b.cogs += item.quantity * unitCost(item.productId);
        }
        b.revenue += order.shippingIncome - order.discount;
    }
    for (const Expense& e : data.expenses) {
        if (!isInRange(e.expenseDate, range)) continue;
        if (productId && e.productId != *productId) continue;
        const std::string_view key = keyOf(e.expenseDate);
        if (key < first || key > last) continue;
        bucket(key).expense += e.amount;
    }
    std::vector<TimeBucket> out;
    out.reserve(buckets.size());
    for (auto& [key, b] : buckets) {
        b.profit = b.revenue - b.cogs - b.expense;
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<MonthlySummaryRow> buildMonthlySummary(const DataSnapshot& data,
                                                   const DateRange& range) {
    std::map<std::string, MonthlySummaryRow> months;
    UnitCosts unitCost(data);
    const auto row = [&](const std::string& date) -> MonthlySummaryRow& {
        const std::string month = date.substr(0, 7);
        auto [it, inserted] = months.try_emplace(month);
        if (inserted) it->second.month = month;
        return it->second;
    };
    const std::vector<Order>& orders = data.orders;
    for (std::size_t k = 0; k < orders.size(); ++k) {
        prefetchLinesAhead(orders, k);
        const Order& order = orders[k];
        if (!isInRange(order.orderDate, range) || !isRevenueStatus(order.status)) continue;
        MonthlySummaryRow& r = row(order.orderDate);
        for (const OrderItem& item : order.items) {
            r.revenue += item.quantity * item.unitPrice;
            r.cogs += item.quantity * unitCost(item.productId);
        }
        r.revenue += order.shippingIncome - order.discount;
    }
    for (const Expense& e : data.expenses)
        if (isInRange(e.expenseDate, range)) row(e.expenseDate).expenses += e.amount;
    std::vector<MonthlySummaryRow> out;
    out.reserve(months.size());
    for (auto& [month, r] : months) {
        r.grossProfit = r.revenue - r.cogs;
        r.netProfit = r.revenue - r.cogs - r.expenses;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<ExpenseShare> buildExpenseBreakdown(const DataSnapshot& data, const DateRange& range) {
    std::vector<ExpenseShare> groups;
    // Keyed by views of the expenses' own names: a group's name is copied once, not per expense.
    std::unordered_map<std::string_view, std::size_t> index;
    Yen total = 0;
    for (const Expense& e : data.expenses) {
        if (!isInRange(e.expenseDate, range)) continue;
        const std::string_view name = e.categoryName && !e.categoryName->empty()
                                          ? std::string_view(*e.categoryName)
                                          : std::string_view(UNCATEGORIZED_LABEL);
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
    return (current - previous) / std::abs(previous) * 100.0;
}

MonthComparison monthComparison(const DataSnapshot& data, const Clock& clock) {
    const PeriodStats now = periodStats(data, rangeForPreset("month", {}, clock));
    const PeriodStats before = periodStats(data, rangeForPreset("lastMonth", {}, clock));
    const auto entry = [](double value, double previous) {
        return ComparisonEntry{value, relativeChangePct(value, previous)};
    };
    return {
        entry(static_cast<double>(now.totalRevenue), static_cast<double>(before.totalRevenue)),
        entry(static_cast<double>(now.otherExpenses), static_cast<double>(before.otherExpenses)),
        entry(static_cast<double>(now.netProfit), static_cast<double>(before.netProfit)),
        entry(now.netMarginPct, before.netMarginPct)};
}

int fiscalYearContaining(int fiscalStartMonth, const Date& day) {
    const int y = static_cast<int>(day.year());
    return static_cast<int>(static_cast<unsigned>(day.month())) < fiscalStartMonth ? y - 1 : y;
}

DateRange fiscalYearToDate(int fiscalStartMonth, const Clock& clock) {
    const Date today = localToday(clock);
    const Date start{year{fiscalYearContaining(fiscalStartMonth, today)},
                     month{static_cast<unsigned>(fiscalStartMonth)}, day{1}};
    return {isoDate(start), isoDate(today)};
}

std::string formatPeriodLabel(const DateRange& range, const Clock& clock) {
    if (range.start == ALL_DATES.start) return "全期間";
    return formatDateJa(range.start, clock) + " 〜 " + formatDateJa(range.end, clock);
}

}  // namespace korvela::domain
