#pragma once

#include <cmath>
#include <cstdint>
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

// a / b, and 0 when b is 0.
inline double safeRatio(double a, double b) {
    return b == 0 ? 0.0 : a / b;
}

// safeRatio × 100, unrounded.
inline double percentOf(double a, double b) {
    return safeRatio(a, b) * 100.0;
}

}  // namespace korvela::domain
