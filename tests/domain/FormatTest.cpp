/*
 * Pins the exact text shown for amounts, percentages and dates, including what appears when a
 * value cannot be formatted. The date cases pass a fixed Tokyo clock, because its offset decides
 * which calendar day a UTC timestamp belongs to.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "Format.h"
#include "Numbers.h"

using namespace korvela::domain;

TEST(Format, Yen) {
    // The minus sign goes before the yen sign, at most three decimals are kept, and rounding may
    // carry into a new group: 999.9999 becomes ¥1,000.
    const std::vector<std::tuple<double, bool, std::string>> cases = {
        {0, true, "¥0"},          {12800, true, "¥12,800"},      {-1500, true, "-¥1,500"},
        {-1234, false, "-1,234"}, {1234567, false, "1,234,567"}, {1234.5678, true, "¥1,234.568"},
        {1.0005, true, "¥1.001"}, {0.5, true, "¥0.5"},           {999.9999, true, "¥1,000"},
        {100, true, "¥100"},
    };
    for (const auto& [amount, symbol, expected] : cases)
        EXPECT_EQ(formatYen(amount, symbol), expected) << amount;
}

TEST(Format, Percent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatPercent(12.345), "12.35%");
    // The double nearest to 1.005 lies slightly below it, so it rounds down; 0.125 is exact, and
    // such a tie rounds away from zero for both signs.
    EXPECT_EQ(formatPercent(1.005), "1.00%");
    EXPECT_EQ(formatPercent(0.125), "0.13%");
    EXPECT_EQ(formatPercent(-0.125), "-0.13%");
    EXPECT_EQ(formatPercent(38.961038961038966, 1), "39.0%");
    EXPECT_EQ(formatPercent(0), "0.00%");
    EXPECT_EQ(formatPercent(percentOf(5, 0)), "0.00%");
    EXPECT_EQ(formatPercent(nan), "-");
    EXPECT_EQ(formatPercent(inf), "-");
    EXPECT_EQ(formatSignedPercent(3.5), "+3.50%");
    EXPECT_EQ(formatSignedPercent(0), "0.00%");
    EXPECT_EQ(formatSignedPercent(-1), "-1.00%");
    EXPECT_EQ(formatSignedPercent(nan), "-");
}

TEST(Format, Dates) {
    const FixedClock tokyo = korvela::testing::tokyoNoon(2025, 3, 7);
    EXPECT_EQ(formatDate("2025-03-07", tokyo), "2025/03/07");
    EXPECT_EQ(formatDateJa("2025-03-07", tokyo), "2025年3月7日");
    EXPECT_EQ(formatMonthJa("2025-03-07", tokyo), "2025年3月");
    EXPECT_EQ(formatDateTime("2025-03-07T00:05:00.000Z", tokyo), "2025/03/07 09:05");
    EXPECT_EQ(formatDate("2025-03-06T20:00:00.000Z", tokyo),
              "2025/03/07");  // already the 7th in Tokyo
    EXPECT_EQ(formatDateTime("2025-03-07T09:05", tokyo), "2025/03/07 09:05");  // zone-less: local
    // An empty date shows a dash, while text that is not a real date comes back unchanged so that
    // the user still sees what is stored.
    EXPECT_EQ(formatDate("", tokyo), "-");
    EXPECT_EQ(formatDate("2025-13-45", tokyo), "2025-13-45");
    EXPECT_EQ(formatMonthJa("not a date", tokyo), "not a date");
    EXPECT_EQ(todayIso(tokyo), "2025-03-07");
    // 20:00 UTC on the 6th is already the 7th in Tokyo.
    const FixedClock lateUtc(
        TimePoint{std::chrono::sys_days{std::chrono::year{2025} / 3 / 6}} + std::chrono::hours{20},
        std::chrono::hours{9});
    EXPECT_EQ(todayIso(lateUtc), "2025-03-07");
}
