/*
 * Turns amounts, percentages and stored dates into display text. Numbers are first written out as
 * decimal digits without a sign, rounded as text by roundDecimal, and then given sign, symbol and
 * separators. Dates go through localWallClock, so a zoned timestamp is shown by its local day and
 * time.
 */
#include "Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Dates.h"

namespace korvela::domain {

namespace {

// Rounds a plain decimal text "123.4567" (no sign, no exponent) half away from zero to
// `places` fraction digits, keeping exactly `places` digits.
std::string roundDecimal(std::string text, int places) {
    std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
        dot = text.size();
        text += '.';
    }
    // Padding with one zero more than needed means text[cut], the first dropped digit, exists even
    // for a whole number.
    text.append(static_cast<std::size_t>(places) + 1, '0');
    const std::size_t cut = dot + 1 + static_cast<std::size_t>(places);
    // Must be read before resize removes the digit.
    const bool up = text[cut] >= '5';
    text.resize(cut);
    if (places == 0) text.pop_back();  // the dot
    if (up) {
        // Carries from right to left over nines, stepping over the dot. "9.996" at 2 places is cut
        // to "9.99", becomes "0.00" with the carry left over, and gets a leading 1: "10.00".
        int i = static_cast<int>(text.size()) - 1;
        for (; i >= 0; --i) {
            if (text[static_cast<std::size_t>(i)] == '.') continue;
            if (text[static_cast<std::size_t>(i)] == '9') {
                text[static_cast<std::size_t>(i)] = '0';
            } else {
                ++text[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0) text.insert(text.begin(), '1');
    }
    return text;
}

// The shortest text that reads back as the value, in plain (not exponent) form.
std::string shortestPlain(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string groupThousands(const std::string& digits) {
    const std::size_t dot = digits.find('.');
    const std::string whole = digits.substr(0, dot);
    std::string out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in where the number of digits still to come is a multiple of three:
        // "1234567" has 6 left at i = 1 and 3 left at i = 4, giving "1,234,567".
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    if (dot != std::string::npos) out += digits.substr(dot);
    return out;
}

std::string dropTrailingZeros(std::string digits) {
    // Without a dot the zeros belong to the whole part: "1200" must not shrink to "12".
    if (digits.find('.') == std::string::npos) return digits;
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
    return digits;
}

// The pattern must fit the flag: year, month and day when dateOnlyFields is true, otherwise hour
// and minute as well. A mismatch would make snprintf read arguments that were not passed.
std::string formatLocal(std::string_view text, const Clock& clock, const char* pattern,
                        bool dateOnlyFields) {
    if (text.empty()) return "-";
    const auto local = localWallClock(text, clock);
    if (!local) return std::string(text);
    using namespace std::chrono;
    const auto day = floor<days>(*local);
    const year_month_day ymd{day};
    // What is left after taking off the whole day is the time of day; a stored date without a time
    // gives 00:00.
    const hh_mm_ss<milliseconds> time{*local - day};
    char buf[64];
    const int y = static_cast<int>(ymd.year());
    const unsigned m = static_cast<unsigned>(ymd.month());
    const unsigned d = static_cast<unsigned>(ymd.day());
    if (dateOnlyFields) {
        std::snprintf(buf, sizeof buf, pattern, y, m, d);
    } else {
        std::snprintf(buf, sizeof buf, pattern, y, m, d, static_cast<int>(time.hours().count()),
                      static_cast<int>(time.minutes().count()));
    }
    return buf;
}

}  // namespace

std::string fixedDigits(double value, int places) {
    // Enough digits to hold the exact binary expansion of every amount and ratio we show.
    std::vector<char> buf(static_cast<std::size_t>(places) + 400);
    // The 80 extra places keep snprintf's own rounding away from the digit that decides, so
    // roundDecimal settles a tie: 0.125 at 2 places gives "0.13". The largest double has 309 whole
    // digits, which still fits the buffer.
    std::snprintf(buf.data(), buf.size(), "%.*f", places + 80, std::fabs(value));
    return roundDecimal(buf.data(), places);
}

std::string formatYen(double amount, bool withSymbol) {
    if (!std::isfinite(amount)) return withSymbol ? "¥NaN" : "NaN";
    // Rounds the shortest text of the amount rather than its binary expansion, so a tie is judged
    // on the digits as written: 1234.5675 becomes "1234.568". Zeros at the end are then dropped,
    // and 1200 shows no fraction.
    std::string digits = dropTrailingZeros(roundDecimal(shortestPlain(std::fabs(amount)), 3));
    return std::string(amount < 0 ? "-" : "") + (withSymbol ? "¥" : "") + groupThousands(digits);
}

// The value is already a percentage, not a ratio: 12.345 means about 12 percent.
std::string formatPercent(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    const std::string digits = fixedDigits(value, decimals);
    return std::string(value < 0 ? "-" : "") + digits + "%";
}

std::string formatSignedPercent(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    // Negative values get their "-" from formatPercent, and zero stays without a sign.
    return std::string(value > 0 ? "+" : "") + formatPercent(value, decimals);
}

// The day shown can differ from the one written: "2025-03-06T20:00:00Z" gives 2025/03/07 where
// local time is nine hours ahead.
std::string formatDate(std::string_view text, const Clock& clock) {
    return formatLocal(text, clock, "%04d/%02u/%02u", true);
}

std::string formatDateJa(std::string_view text, const Clock& clock) {
    return formatLocal(text, clock, "%d年%u月%u日", true);
}

// Handles empty and unreadable text as formatLocal does, but fills a pattern of year and month
// alone.
std::string formatMonthJa(std::string_view text, const Clock& clock) {
    if (text.empty()) return "-";
    const auto local = localWallClock(text, clock);
    if (!local) return std::string(text);
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(*local)};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d年%u月", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()));
    return buf;
}

std::string formatDateTime(std::string_view text, const Clock& clock) {
    return formatLocal(text, clock, "%04d/%02u/%02u %02d:%02d", false);
}

std::string todayIso(const Clock& clock) {
    return isoDate(localToday(clock));
}

}  // namespace korvela::domain
