#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvela::domain {

// To the nearest whole number, an exact half toward positive infinity: 2.5 → 3, −2.5 → −2.
inline std::int64_t roundHalfUp(double value) {
    return static_cast<std::int64_t>(std::floor(value + 0.5));
}

// The numeric reading of a text: surrounding white space ignored, empty reads as 0,
// a decimal literal (sign, fraction, exponent) as its value, "0x" + hex digits as that
// integer; anything else is NaN.
double numericReading(std::string_view text);

// The one range every entrance holds amounts and quantities to: forms, the shop import, the
// JSON restore and pulled sync changes. A sum of 90 million such amounts still fits 64 bits.
inline constexpr std::int64_t MAX_YEN = 99'999'999'999;
inline constexpr std::int64_t MAX_QUANTITY = 9'999'999;

// A number as a shop owner types or pastes it: full-width digits and signs, "¥"/"￥" before
// it or "円" after it, digit groups ("5,000", "５，０００") and surrounding spaces are taken.
struct TypedNumber {
    enum class Status { Empty, Number, NotNumber };
    Status status = Status::Empty;
    bool negative = false;
    bool whole = true;           // no fraction other than zeros
    bool huge = false;           // the whole part has more than 18 digits
    std::int64_t wholePart = 0;  // magnitude without the fraction; 0 when huge
    double value = 0;            // signed, with the fraction
};
TypedNumber readTypedNumber(std::string_view utf8);

// The text with full-width digits, signs, separators and the yen sign made half-width,
// everything else kept: what a number field shows of what was typed.
std::string halfWidthNumberText(std::string_view utf8);

enum class NumberProblem { NotNumber, NotWhole, TooSmall, TooLarge };

struct WholeReading {
    std::int64_t value = 0;
    std::optional<NumberProblem> problem;
};

// A whole number from min to max; empty reads as 0. With `dropFraction` a fraction is cut
// off (12.7 → 12) instead of refused, and the range applies to the value as typed.
WholeReading readWhole(std::string_view typed, std::int64_t min, std::int64_t max,
                       bool dropFraction = false);

// a + b and a × b, or nothing where the result leaves 64 bits.
std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> checkedMultiply(std::int64_t a, std::int64_t b);

// a / b, and 0 when b is 0.
inline double safeRatio(double a, double b) {
    return b == 0 ? 0.0 : a / b;
}

// safeRatio × 100, unrounded.
inline double percentOf(double a, double b) {
    return safeRatio(a, b) * 100.0;
}

}  // namespace korvela::domain
