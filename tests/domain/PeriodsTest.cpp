/*
 * Checks how reporting ranges are chosen from a fixed clock and how orders and expenses add up
 * over them in statistics, rankings, charts and monthly tables. Dates are ISO texts compared as
 * text, and both ends of a range count. The small book of sample() gives figures that can be
 * followed by hand. Random books then go through dayTotals, whose sums per day are narrowed to
 * several ranges and compared with Model, a plain loop over the records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>

#include "Fixtures.h"
#include "Periods.h"
#include "Snapshot.h"

using namespace korvela;
using namespace korvela::domain;
using korvela::testing::expense;
using korvela::testing::line;
using korvela::testing::order;
using korvela::testing::tokyoNoon;

TEST(Periods, PresetsOnAwkwardDays) {
    struct Case {
        const char* preset;
        FixedClock clock;
        DateRange expected;
    };
    // Weeks start on Monday, so on a Sunday the range reaches back six days and on a Monday it is
    // one day long. The current week, month and year stop at today, while lastMonth is the whole
    // month before, also from the 31st. lastYear stops at the same day a year earlier, and 29
    // February 2028 becomes 28 February 2027 because that year has no 29th.
    const std::vector<Case> cases = {
        {"today", tokyoNoon(2026, 12, 14), {"2026-12-14", "2026-12-14"}},
        {"week", tokyoNoon(2026, 12, 13), {"2026-12-07", "2026-12-13"}},  // a Sunday
        {"week", tokyoNoon(2026, 12, 14), {"2026-12-14", "2026-12-14"}},  // a Monday
        {"month", tokyoNoon(2026, 12, 14), {"2026-12-01", "2026-12-14"}},
        {"lastMonth", tokyoNoon(2026, 3, 31), {"2026-02-01", "2026-02-28"}},
        {"lastMonth", tokyoNoon(2028, 3, 31), {"2028-02-01", "2028-02-29"}},
        {"lastMonth", tokyoNoon(2026, 1, 15), {"2025-12-01", "2025-12-31"}},
        {"year", tokyoNoon(2026, 12, 14), {"2026-01-01", "2026-12-14"}},
        {"lastYear", tokyoNoon(2028, 2, 29), {"2027-01-01", "2027-02-28"}},
        {"all", tokyoNoon(2026, 12, 14), ALL_DATES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.expected.end);
        EXPECT_EQ(rangeForPreset(c.preset, {}, c.clock), c.expected);
    }
    const FixedClock today = tokyoNoon(2026, 12, 14);
    // A missing end is filled with today. An end given as empty text, as in the next case, is kept
    // as it is.
    EXPECT_EQ(rangeForPreset("custom", {"2026-01-05", std::nullopt}, today),
              (DateRange{"2026-01-05", "2026-12-14"}));
    EXPECT_EQ(rangeForPreset("custom", {"", ""}, today), (DateRange{"", ""}));
}

TEST(Periods, DashboardRanges) {
    // The 31st is an awkward day to count back from, as many months have no such day. The ranges
    // in days include today, so 7d starts on the 25th. Those in months start on the first of a
    // month and count the current one: 3m is March, April and May.
    const FixedClock may31 = tokyoNoon(2025, 5, 31);
    EXPECT_EQ(dashboardRange("7d", may31), (DateRange{"2025-05-25", "2025-05-31"}));
    EXPECT_EQ(dashboardRange("30d", may31), (DateRange{"2025-05-02", "2025-05-31"}));
    EXPECT_EQ(dashboardRange("3m", may31), (DateRange{"2025-03-01", "2025-05-31"}));
    EXPECT_EQ(dashboardRange("6m", may31), (DateRange{"2024-12-01", "2025-05-31"}));
    EXPECT_EQ(dashboardRange("1y", may31), (DateRange{"2024-06-01", "2025-05-31"}));
    EXPECT_EQ(dashboardRange("all", may31), ALL_DATES);
}

TEST(Periods, RangesIncludeBothEndsAndCompareAsText) {
    const DateRange december{"2026-12-01", "2026-12-31"};
    EXPECT_TRUE(isInRange("2026-12-01", december));
    EXPECT_TRUE(isInRange("2026-12-31", december));
    EXPECT_FALSE(isInRange("2026-11-30", december));
    EXPECT_FALSE(isInRange("2027-01-01", december));
    // A text that goes on after the same ten characters sorts behind the shorter one, so a time on
    // the last day puts the record outside the range.
    EXPECT_FALSE(isInRange("2026-12-31T10:00", december));
    // Empty text sorts before any date. As an end it therefore shuts every dated record out, and
    // as a start it sets no lower limit.
    EXPECT_FALSE(isInRange("2026-12-15", DateRange{"", ""}));
    EXPECT_TRUE(isInRange("2026-12-15", DateRange{"", "2026-12-31"}));
}

namespace {

// Orders are listed newest first, which the ranking test depends on. Cancelled order 6 and
// refunded order 2 are there to be left out, whereas pending order 3 counts as revenue and is all
// the revenue November has.
DataSnapshot sample() {
    DataSnapshot data;
    data.unitCosts = {{1, 1000}, {2, 400}};
    data.orders = {
        order(6, "2026-12-31", {line(1, 1, 5000)}, 0, 0, 0, OrderStatus::Cancelled),
        order(5, "2026-12-20", {line(2, 3, 2000)}, 500, 800, 120),
        order(4, "2026-12-01", {line(1, 2, 5000), line(2, 1, 2000)}),
        order(3, "2026-11-30", {line(1, 1, 5000)}, 0, 0, 0, OrderStatus::Pending),
        order(2, "2026-11-02", {line(2, 2, 2000)}, 0, 0, 0, OrderStatus::Refunded),
    };
    data.expenses = {expense(13, "2026-12-10", 3000, "広告"), expense(12, "2026-12-05", 1000, ""),
                     expense(11, "2026-12-01", 3000, "送料"),
                     expense(10, "2026-11-15", 700, "広告")};
    return data;
}

}  // namespace

TEST(Periods, PeriodStatsCountRevenueOrdersOnly) {
    const DataSnapshot data = sample();
    // Order 5 sells 3 × 2,000 and order 4 sells 2 × 5,000 + 2,000. With 500 discount and 800
    // shipping that makes 18,300. The fee of 120 on order 5 shows up in none of these figures: net
    // profit is 18,300 less 3,600 cost of goods and 7,000 expenses.
    const PeriodStats s = periodStats(data, {"2026-12-01", "2026-12-31"});
    EXPECT_EQ(s.goodsRevenue, 6000 + 12000);
    EXPECT_EQ(s.discount, 500);
    EXPECT_EQ(s.shippingIncome, 800);
    EXPECT_EQ(s.totalRevenue, 18300);
    EXPECT_EQ(s.unitsSold, 6);
    EXPECT_EQ(s.cogs, 1200 + 2000 + 400);
    EXPECT_EQ(s.grossProfit, 18300 - 3600);
    EXPECT_EQ(s.otherExpenses, 7000);
    EXPECT_EQ(s.netProfit, 14700 - 7000);
    EXPECT_DOUBLE_EQ(s.netMarginPct, 7700.0 / 18300 * 100);

    const PeriodStats empty = periodStats(data, {"2027-01-01", "2027-01-31"});
    EXPECT_EQ(empty.netProfit, 0);
    // There are expenses of 3,000 and 1,000 here but no order. The loss is reported, while the
    // margins are 0 because there is no revenue to divide by.
    const PeriodStats onlyCosts = periodStats(data, {"2026-12-05", "2026-12-10"});
    EXPECT_EQ(onlyCosts.netProfit, -4000);
    EXPECT_EQ(onlyCosts.grossMarginPct, 0);
    EXPECT_EQ(onlyCosts.netMarginPct, 0);
}

TEST(Periods, RankingAndItsStableSort) {
    const auto rows = productRanking(sample(), ALL_DATES);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].productId, 2);  // first in the newest counted order
    // Rows 1, 2 and 3 tie on net profit at 50. The second number decides between them, 300 before
    // 100, and rows 2 and 3, equal there as well, keep the order they came in.
    std::vector<RankingRow> tied = {{1, 100, 1, 0, 50, 0, 0, 0},
                                    {2, 300, 1, 0, 50, 0, 0, 0},
                                    {3, 300, 1, 0, 50, 0, 0, 0},
                                    {4, 10, 9, 0, 70, 0, 0, 0}};
    const auto ids = [](const std::vector<RankingRow>& r) {
        std::vector<RecordId> out;
        for (const auto& row : r) out.push_back(row.productId);
        return out;
    };
    EXPECT_THAT(ids(sortRanking(tied, "netProfit")), ::testing::ElementsAre(4, 2, 3, 1));
    // The flag turns round the chosen column only: 50 now comes before 70, but among the tied rows
    // the larger second number still goes first.
    EXPECT_THAT(ids(sortRanking(tied, "netProfit", true)), ::testing::ElementsAre(2, 3, 1, 4));
    EXPECT_THAT(ids(sortRanking(tied, "quantity")), ::testing::ElementsAre(4, 2, 3, 1));
}

TEST(Periods, TimeSeriesCountsWhatIsInsideBothBucketAndRange) {
    const DataSnapshot data = sample();
    // A range without records gives no buckets at all, not a row of zeros.
    EXPECT_TRUE(timeSeries(data, {"2030-01-01", "2030-12-31"}, "day").empty());

    // A part of a month charted by month: only that part's orders and expenses (not the
    // order of the 1st, nor its expense).
    const auto part = timeSeries(data, {"2026-12-05", "2026-12-31"}, "month");
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].revenue, 6000 - 500 + 800);
    EXPECT_EQ(part[0].expense, 4000);

    const auto months = timeSeries(data, {"2026-11-20", "2026-12-31"}, "month");
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(months[0].date, "2026-11");
    EXPECT_EQ(months[0].revenue, 5000);
    // The expense of 15 November is in the month but before the start of the range, so the
    // November bucket leaves it out.
    EXPECT_EQ(months[0].expense, 0);
    EXPECT_EQ(months[1].revenue, 18300);
    EXPECT_EQ(months[1].expense, 7000);
    EXPECT_EQ(months[1].profit, 18300 - 3600 - 7000);

    // With a product given, order 4 contributes its line of product 2 alone, 2,000 of its 12,000.
    // Order 5 holds nothing but product 2, so its discount and shipping count in full.
    const auto days = timeSeries(data, {"2026-12-01", "2026-12-31"}, "day", RecordId{2});
    ASSERT_EQ(days.size(), 2u);  // product 2: the 1st and the 20th; no linked expenses
    EXPECT_EQ(days[0].date, "2026-12-01");
    EXPECT_EQ(days[0].revenue, 2000);
    EXPECT_EQ(days[1].revenue, 6000 - 500 + 800);
    EXPECT_EQ(days[1].cogs, 1200);
}

TEST(Periods, MonthlySummaryAndExpenseBreakdown) {
    const DataSnapshot data = sample();
    const auto months = buildMonthlySummary(data, ALL_DATES);
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(months[0].month, "2026-11");
    EXPECT_EQ(months[0].revenue, 5000);
    EXPECT_EQ(months[0].expenses, 700);
    // The revenue is the pending order of 30 November, less 1,000 unit cost and the advertising
    // expense of 700.
    EXPECT_EQ(months[0].netProfit, 5000 - 1000 - 700);
    EXPECT_EQ(months[1].grossProfit, 18300 - 3600);

    const auto shares = buildExpenseBreakdown(data, {"2026-12-01", "2026-12-31"});
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].categoryName, "広告");  // ties keep first appearance, newest first
    EXPECT_EQ(shares[1].categoryName, "送料");
    // An expense with an empty category name is still listed, under 未分類, so the shares cover the
    // full 7,000.
    EXPECT_EQ(shares[2].categoryName, "未分類");
    EXPECT_NEAR(shares[2].pct, 1000.0 / 7000 * 100, 1e-9);
    EXPECT_TRUE(buildExpenseBreakdown(data, {"2030-01-01", "2030-01-01"}).empty());
}

TEST(Periods, MonthComparisonAndRelativeChange) {
    // There is no ratio to a base of 0, so the result is empty instead of 0 or infinity.
    EXPECT_EQ(relativeChangePct(5, 0), std::nullopt);
    // The change is divided by the size of the old value without its sign: from −100 to 50 is 150
    // over 100. Dividing by −100 would show the improvement as a fall.
    EXPECT_DOUBLE_EQ(*relativeChangePct(50, -100), 150);
    EXPECT_DOUBLE_EQ(*relativeChangePct(80, 100), -20);

    const MonthComparison c = monthComparison(sample(), tokyoNoon(2026, 12, 14));
    EXPECT_EQ(c.revenue.value, 12000);  // 1–14 December
    // The month so far is set against the whole month before: the 5,000 comes from an order of 30
    // November, which 1–14 November would not contain. (12,000 − 5,000) / 5,000 is 140 %.
    EXPECT_DOUBLE_EQ(*c.revenue.diffPct, 140);
    EXPECT_EQ(c.expenses.value, 7000);
    // Net, not gross: both months have an 80 % gross margin.
    EXPECT_DOUBLE_EQ(c.margin.value, 2600.0 / 12000 * 100);
    // November's net margin is 3,300 of 5,000, or 66 %. The difference is relative to that margin,
    // not a number of percentage points.
    EXPECT_NEAR(*c.margin.diffPct, (2600.0 / 12000 * 100 - 66) / 66 * 100, 1e-9);
    const MonthComparison quiet = monthComparison(DataSnapshot{}, tokyoNoon(2026, 12, 14));
    EXPECT_EQ(quiet.netProfit.diffPct, std::nullopt);
}

TEST(Periods, FiscalYearToDateAndLabels) {
    // February lies before the April start, so the fiscal year began in the calendar year before.
    // On the starting day itself the range is a single day.
    EXPECT_EQ(fiscalYearToDate(4, tokyoNoon(2026, 2, 15)), (DateRange{"2025-04-01", "2026-02-15"}));
    EXPECT_EQ(fiscalYearToDate(4, tokyoNoon(2026, 4, 1)), (DateRange{"2026-04-01", "2026-04-01"}));
    EXPECT_EQ(fiscalYearToDate(1, tokyoNoon(2026, 12, 14)),
              (DateRange{"2026-01-01", "2026-12-14"}));
    const FixedClock clock = tokyoNoon(2026, 12, 14);
    EXPECT_EQ(formatPeriodLabel(ALL_DATES, clock), "全期間");
    EXPECT_EQ(formatPeriodLabel({"2025-03-01", "2025-03-31"}, clock),
              "2025年3月1日 〜 2025年3月31日");
    // An empty end is shown as a dash and is not replaced by today.
    EXPECT_EQ(formatPeriodLabel({"2025-03-01", ""}, clock), "2025年3月1日 〜 -");
}

namespace {

// The figures as one loop over every order and expense would give them: the model the day
// totals are checked against.
struct Model {
    // A reference, not a copy: the snapshot has to outlive the model.
    const DataSnapshot& data;

    // Decides for orders in all three sums below. Expenses have no status and are tested on their
    // date alone.
    bool counts(const Order& o, const DateRange& r) const {
        return isInRange(o.orderDate, r) && isRevenueStatus(o.status);
    }
    // Leaves the percentages unset, so they cannot be compared with those of periodStats.
    PeriodStats stats(const DateRange& r) const {
        PeriodStats s;
        for (const Order& o : data.orders) {
            if (!counts(o, r)) continue;
            s.discount += o.discount;
            s.shippingIncome += o.shippingIncome;
            for (const OrderItem& i : o.items) {
                s.goodsRevenue += i.quantity * i.unitPrice;
                s.unitsSold += i.quantity;
                s.cogs += i.quantity * data.unitCostOf(i.productId);
            }
        }
        s.totalRevenue = s.goodsRevenue - s.discount + s.shippingIncome;
        s.grossProfit = s.totalRevenue - s.cogs;
        for (const Expense& e : data.expenses)
            if (isInRange(e.expenseDate, r)) s.otherExpenses += e.amount;
        s.netProfit = s.grossProfit - s.otherExpenses;
        return s;
    }
    std::map<std::string, std::array<Yen, 3>> series(const DateRange& r, std::size_t length) const {
        // Cuts a date to its bucket: ten characters for a day, seven for a month, which also
        // removes a time after the day. An undated record is put on 1900-01-01, and an empty range
        // bound is read the same way, so the two still match.
        const auto key = [&](const std::string& d) {
            return (d.empty() ? std::string("1900-01-01") : d).substr(0, length);
        };
        const std::string first = key(r.start), last = key(r.end);
        std::map<std::string, std::array<Yen, 3>> out;  // revenue, cogs, expense
        for (const Order& o : data.orders) {
            if (!counts(o, r) || key(o.orderDate) < first || key(o.orderDate) > last) continue;
            // Creates the bucket as soon as an order counts, even one without items, discount or
            // shipping. The real series is thus expected to have a bucket of zeros there.
            auto& b = out[key(o.orderDate)];
            for (const OrderItem& i : o.items) {
                b[0] += i.quantity * i.unitPrice;
                b[1] += i.quantity * data.unitCostOf(i.productId);
            }
            b[0] += o.shippingIncome - o.discount;
        }
        for (const Expense& e : data.expenses)
            if (isInRange(e.expenseDate, r) && key(e.expenseDate) >= first &&
                key(e.expenseDate) <= last)
                out[key(e.expenseDate)][2] += e.amount;
        return out;
    }
    // By the month of each record in the range, without the series' bucket bounds.
    std::map<std::string, std::array<Yen, 3>> months(const DateRange& r) const {
        std::map<std::string, std::array<Yen, 3>> out;
        for (const Order& o : data.orders) {
            if (!counts(o, r)) continue;
            // An undated order gets the empty text as its month here, unlike in series(), where it
            // would fall into 1900-01.
            auto& m = out[o.orderDate.substr(0, 7)];
            for (const OrderItem& i : o.items) {
                m[0] += i.quantity * i.unitPrice;
                m[1] += i.quantity * data.unitCostOf(i.productId);
            }
            m[0] += o.shippingIncome - o.discount;
        }
        for (const Expense& e : data.expenses)
            if (isInRange(e.expenseDate, r)) out[e.expenseDate.substr(0, 7)][2] += e.amount;
        return out;
    }
};

// The seed alone drives the choices and is part of the trace in the test below, so a failing book
// can be built again.
DataSnapshot randomBook(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % unsigned(n)); };
    DataSnapshot data;
    // Products 1 to 5 get a unit cost, but the order lines draw from 1 to 6, so some goods are
    // sold without a known cost.
    for (RecordId p = 1; p <= 5; ++p) data.unitCosts[p] = 100 * p;
    // Dates as stored, awkward ones included: a time after the day, none at all.
    const auto date = [&] {
        // About one date in twenty is empty and one in twenty has a time. Days stop at 28 so that
        // each is valid in February, and the months are the three that the test's ranges cover.
        const int kind = pick(20);
        if (kind == 0) return std::string();
        char text[32];
        std::snprintf(text, sizeof text, "2026-%02d-%02d%s", 1 + pick(3), 1 + pick(28),
                      kind == 1 ? "T10:00:00" : "");
        return std::string(text);
    };
    for (RecordId id = 1; id <= 300; ++id) {
        std::vector<OrderItem> items;
        // Draws none to three lines, so orders without goods occur too.
        for (int n = pick(4); n > 0; --n)
            items.push_back(line(1 + pick(6), 1 + pick(3), 500 * (1 + pick(8))));
        data.orders.push_back(order(id, date(), std::move(items), pick(3) * 100, pick(3) * 300,
                                    pick(2) * 50, static_cast<OrderStatus>(pick(4))));
    }
    // Newest first as the store keeps them, but not always: some days are out of place.
    std::stable_sort(data.orders.begin(), data.orders.end(),
                     [](const Order& a, const Order& b) { return a.orderDate > b.orderDate; });
    // Zero swaps is possible as well, which leaves some books fully sorted. The 300 in the index
    // has to match the number of orders made above.
    for (int swaps = pick(20); swaps > 0; --swaps)
        std::swap(data.orders[std::size_t(pick(300))], data.orders[std::size_t(pick(300))]);
    for (RecordId id = 1; id <= 80; ++id)
        data.expenses.push_back(expense(id, date(), 100 * (1 + pick(50))));
    return data;
}

}  // namespace

// Adding up days gives every figure the per-order loop gives, for each range inside the
// totals' range, on books in and out of date order.
TEST(Periods, DayTotalsGiveTheFiguresOfEveryOrder) {
    // Apart from all dates and whole months there is a single day, a range that cuts two months in
    // the middle, and one whose end lies before its start and so must give nothing.
    const std::vector<DateRange> ranges = {ALL_DATES,
                                           {"2026-01-01", "2026-03-31"},
                                           {"2026-02-01", "2026-02-28"},
                                           {"2026-02-10", "2026-02-10"},
                                           {"2026-01-15", "2026-02-14"},
                                           {"2026-03-01", "2026-01-01"}};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const DataSnapshot data = randomBook(seed);
        const Model model{data};
        // Built once per book and then read for each range, so the narrowing happens in the
        // functions under test and not while the totals are gathered.
        const DayTotals all = dayTotals(data, ALL_DATES);
        for (const DateRange& r : ranges) {
            SCOPED_TRACE(std::to_string(seed) + " " + r.start + " " + r.end);
            // From totals of every day, as the dashboard reads them for several ranges.
            for (const DayTotals* days : {&all}) {
                const PeriodStats got = periodStats(*days, r), want = model.stats(r);
                EXPECT_EQ(got.goodsRevenue, want.goodsRevenue);
                EXPECT_EQ(got.discount, want.discount);
                EXPECT_EQ(got.shippingIncome, want.shippingIncome);
                EXPECT_EQ(got.unitsSold, want.unitsSold);
                EXPECT_EQ(got.cogs, want.cogs);
                EXPECT_EQ(got.otherExpenses, want.otherExpenses);
                EXPECT_EQ(got.netProfit, want.netProfit);
                // Pairs each granularity with the number of characters its bucket names have,
                // which the model needs to cut its keys.
                for (const auto& [granularity, length] :
                     {std::pair("day", std::size_t{10}), std::pair("month", std::size_t{7})}) {
                    std::map<std::string, std::array<Yen, 3>> buckets;
                    for (const TimeBucket& b : timeSeries(*days, r, granularity))
                        buckets[b.date] = {b.revenue, b.cogs, b.expense};
                    // Comparing whole maps checks the bucket names as well as the sums: a missing
                    // bucket or an additional one of zeros fails too.
                    EXPECT_EQ(buckets, model.series(r, length)) << granularity;
                }
                std::map<std::string, std::array<Yen, 3>> months;
                for (const MonthlySummaryRow& m : buildMonthlySummary(*days, r))
                    months[m.month] = {m.revenue, m.cogs, m.expenses};
                EXPECT_EQ(months, model.months(r));
            }
            // And from the range's own totals, as the one-range functions read them.
            const PeriodStats own = periodStats(data, r), want = model.stats(r);
            EXPECT_EQ(own.totalRevenue, want.totalRevenue);
            EXPECT_EQ(own.netProfit, want.netProfit);
        }
    }
}

// A chart's axis keeps the year once its buckets span more than one.
TEST(BucketLabels, TheYearStaysWhenTheBucketsSpanSeveral) {
    const auto labelsOf = [](std::vector<std::string> labels) {
        std::vector<TimeBucket> buckets;
        // Only the date text matters to the labels, so the other fields are left empty or 0.
        for (std::string& l : labels) buckets.push_back({std::move(l), "", 0, 0, 0, 0});
        return bucketAxisLabels(buckets);
    };
    // Within one year the year is cut off and the rest keeps its hyphens, as in 12-30. Once two
    // years occur, all labels keep the year and are written with slashes, including those that
    // would be clear without it.
    EXPECT_EQ(labelsOf({"2026-01", "2026-02"}), (std::vector<std::string>{"01", "02"}));
    EXPECT_EQ(labelsOf({"2026-12-30", "2026-12-31"}), (std::vector<std::string>{"12-30", "12-31"}));
    EXPECT_EQ(labelsOf({"2025-12", "2026-01"}), (std::vector<std::string>{"2025/12", "2026/01"}));
    EXPECT_EQ(labelsOf({"2025-12-31", "2026-01-01"}),
              (std::vector<std::string>{"2025/12/31", "2026/01/01"}));
    // With no buckets there is no year to compare, and the result is simply empty.
    EXPECT_TRUE(labelsOf({}).empty());
}
