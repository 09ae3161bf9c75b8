/*
 * Checks how typed text turns into whole numbers and dates, and that sums of money stay exact in
 * 64 bits. readWhole takes the limits of the field and returns a value together with an optional
 * problem; in each failing case here the value is 0, which is also a valid amount, so the problem
 * has to be looked at first. The checked operations return no value where the result would
 * overflow, and readTypedDate returns none for a text that is not a complete, existing day.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Dates.h"
#include "Numbers.h"
#include "Periods.h"
#include "Snapshot.h"

using namespace korvela;
using namespace korvela::domain;

namespace {

// One typed text with the limits of its field, and what should come of it. With dropFraction a
// fraction is cut off; without it a fraction other than zero is a problem.
struct WholeCase {
    const char* typed;
    std::int64_t min, max;
    bool dropFraction;
    std::int64_t value;
    std::optional<NumberProblem> problem;
};

}  // namespace

TEST(TypedNumbers, ReadAsAShopOwnerTypesThem) {
    constexpr auto Y = MAX_YEN;
    constexpr auto Q = MAX_QUANTITY;
    // Empty text reads as 0 and only then meets the limits, so it passes with a minimum of 0 and
    // is too small with a minimum of 1. The fraction is cut before the limits too: 0.5 becomes 0
    // and fails a minimum of 1. Commas have to part groups of three, as in 1,234,567 but not
    // 50,00,000. A number too long for 64 bits is still reported as too large or too small, not as
    // no number, and broken UTF-8 is no number.
    const std::vector<WholeCase> cases = {
        {"", 0, Y, false, 0, std::nullopt},
        {"  5000  ", 0, Y, false, 5000, std::nullopt},
        {"5,000", 0, Y, false, 5000, std::nullopt},
        {"１２３", 0, Y, false, 123, std::nullopt},
        {"５，０００", 0, Y, false, 5000, std::nullopt},
        {"¥5,000", 0, Y, false, 5000, std::nullopt},
        {"￥ ５０００", 0, Y, false, 5000, std::nullopt},
        {"5000円", 0, Y, false, 5000, std::nullopt},
        {"　1,234,567　", 0, Y, false, 1234567, std::nullopt},
        {"-¥300", -Y, Y, false, -300, std::nullopt},
        {"¥-300", -Y, Y, false, -300, std::nullopt},
        {"－３００", -Y, Y, false, -300, std::nullopt},
        {"-300", 0, Y, false, 0, NumberProblem::TooSmall},
        {"12.0", 0, Y, false, 12, std::nullopt},
        {"12.7", 0, Y, false, 0, NumberProblem::NotWhole},
        {"12.7", 1, Y, true, 12, std::nullopt},
        {"0.5", 1, Y, true, 0, NumberProblem::TooSmall},
        {"99,999,999,999", 0, Y, false, Y, std::nullopt},
        {"100,000,000,000", 0, Y, false, 0, NumberProblem::TooLarge},
        {"99999999999999999999", 0, Y, false, 0, NumberProblem::TooLarge},
        {"9223372036854775807", 0, Y, false, 0, NumberProblem::TooLarge},
        {"-9223372036854775808", -Y, Y, false, 0, NumberProblem::TooSmall},
        {"9999999", 1, Q, false, Q, std::nullopt},
        {"10000000", 1, Q, false, 0, NumberProblem::TooLarge},
        {"0", 1, Q, false, 0, NumberProblem::TooSmall},
        {"", 1, Q, false, 0, NumberProblem::TooSmall},
        {"abc", 0, Y, false, 0, NumberProblem::NotNumber},
        {"5,00", 0, Y, false, 0, NumberProblem::NotNumber},
        {"50,00,000", 0, Y, false, 0, NumberProblem::NotNumber},
        {",500", 0, Y, false, 0, NumberProblem::NotNumber},
        {"1234,567", 0, Y, false, 0, NumberProblem::NotNumber},
        {"1,2345", 0, Y, false, 0, NumberProblem::NotNumber},
        {"1,234,", 0, Y, false, 0, NumberProblem::NotNumber},
        {"1e3", 0, Y, false, 0, NumberProblem::NotNumber},
        {"0x10", 0, Y, false, 0, NumberProblem::NotNumber},
        {"5 000", 0, Y, false, 0, NumberProblem::NotNumber},
        {"--5", -Y, Y, false, 0, NumberProblem::NotNumber},
        {"¥", 0, Y, false, 0, NumberProblem::NotNumber},
        {"\xff\xfe", 0, Y, false, 0, NumberProblem::NotNumber},
        {"1\xe3\x80", 0, Y, false, 0, NumberProblem::NotNumber},
    };
    for (const WholeCase& c : cases) {
        const WholeReading r = readWhole(c.typed, c.min, c.max, c.dropFraction);
        EXPECT_EQ(r.value, c.value) << c.typed;
        EXPECT_EQ(r.problem, c.problem) << c.typed;
    }
}

TEST(TypedNumbers, FieldsShowFullWidthAsHalfWidth) {
    EXPECT_EQ(halfWidthNumberText("￥５，０００"), "¥5,000");
    // A text with a character that belongs to no number is returned as typed, so the field does
    // not lose it.
    EXPECT_EQ(halfWidthNumberText("12あ"), "12あ");
}

TEST(TypedNumbers, MaximalRecordsSumWithoutWrap) {
    // The ranges are chosen so that 90 million maximal amounts, or a maximal quantity at a
    // maximal price, still fit a 64-bit total.
    static_assert(MAX_YEN * 90'000'000 < std::numeric_limits<std::int64_t>::max());
    // The product is about 9.0 × 10^18 against a limit of about 9.22 × 10^18. This second bound
    // fails if MAX_YEN is lowered so far that the figure of 90 million no longer describes it.
    static_assert(MAX_YEN * 90'000'000 > std::numeric_limits<std::int64_t>::max() / 2);
    // A period of 100,000 maximal orders and expenses sums exactly.
    DataSnapshot data;
    for (RecordId id = 1; id <= 100'000; ++id) {
        Order o;
        o.id = id;
        o.orderDate = "2026-12-01";
        o.status = OrderStatus::Paid;
        o.shippingIncome = MAX_YEN;
        o.items.push_back({id, id, 1, "", 1, MAX_YEN});  // one product, one piece
        data.orders.push_back(std::move(o));
        Expense e;
        e.id = id;
        e.expenseDate = "2026-12-01";
        e.amount = MAX_YEN;
        data.expenses.push_back(std::move(e));
    }
    const PeriodStats s = periodStats(data, {"2026-12-01", "2026-12-31"});
    // Each order brings the maximum twice, once as goods and once as shipping, and each expense
    // takes it once. No unit cost is set, so one maximum per pair is left as net profit.
    EXPECT_EQ(s.totalRevenue, 2 * 100'000 * MAX_YEN);
    EXPECT_EQ(s.otherExpenses, 100'000 * MAX_YEN);
    EXPECT_EQ(s.netProfit, 100'000 * MAX_YEN);
    EXPECT_EQ(checkedAdd(std::numeric_limits<std::int64_t>::max(), 1), std::nullopt);
    EXPECT_EQ(checkedAdd(-5, 3), -2);
    EXPECT_EQ(checkedMultiply(MAX_QUANTITY, MAX_YEN),
              std::optional<std::int64_t>(999999899990000001));
    // 2^62 doubled is 2^63, one more than the largest value. The negative counterpart below is
    // exactly the smallest value and still fits, so a check on magnitude alone would refuse it.
    EXPECT_EQ(checkedMultiply(std::int64_t(1) << 62, 2), std::nullopt);
    EXPECT_EQ(checkedMultiply(-(std::int64_t(1) << 62), 2),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(checkedMultiply(-3, -4), 12);
}

// A typed date is read whole, in every form an owner types one, and an impossible day is
// no day: never moved to another.
TEST(TypedDates, ReadWholeOrNotAtAll) {
    // The year needs four digits, while month and day may have one or two when separated. Without
    // separators exactly eight digits are read, so nine are refused. Years before 1900 count as no
    // date, and 29 February passes in 2024 but not in 2025.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-11-20", "2026-11-20"},
        {"2026/11/20", "2026-11-20"},
        {"2026.11.20", "2026-11-20"},
        {"20261120", "2026-11-20"},
        {"2026-1-5", "2026-01-05"},
        {" 2026/1/5 ", "2026-01-05"},
        {"２０２６－１１－２０", "2026-11-20"},
        {"２０２６／１１／２０", "2026-11-20"},
        {"2026年11月20日", "2026-11-20"},
        {"2024-02-29", "2024-02-29"},
        {"1900-01-01", "1900-01-01"},
        {"2026-02-30", ""},
        {"2025-02-29", ""},
        {"2026/13/01", ""},
        {"2026-00-10", ""},
        {"0000-01-01", ""},
        {"1899-12-31", ""},
        {"2026-11", ""},
        {"2026-11-20-1", ""},
        {"26-11-20", ""},
        {"2026-111-2", ""},
        {"202611200", ""},
        {"", ""},
        {"きょう", ""},
    };
    for (const auto& [typed, read] : cases) {
        // No date is turned into an empty text, so that accepted and refused inputs can share one
        // comparison.
        const auto date = readTypedDate(typed);
        EXPECT_EQ(date ? isoDate(*date) : std::string(), read) << typed;
    }
}
