#pragma once

#include <string>
#include <string_view>

#include "Clock.h"

// How amounts, percentages and dates are shown on every screen and in every export.
namespace korvela::domain {

// "¥12,800", "-¥1,234", "¥1,234.568"; without the symbol "-1,234".
std::string formatYen(double amount, bool withSymbol = true);
// "12.35%"; "-" for a value that is not finite.
std::string formatPercent(double value, int decimals = 2);
// As formatPercent with "+" before values above 0.
std::string formatSignedPercent(double value, int decimals = 2);

// Stored dates or timestamps: "-" for empty text, unreadable text unchanged.
std::string formatDate(std::string_view text, const Clock& clock = systemClock());  // 2025/03/07
std::string formatDateJa(std::string_view text,
                         const Clock& clock = systemClock());  // 2025年3月7日
std::string formatMonthJa(std::string_view text, const Clock& clock = systemClock());  // 2025年3月
std::string formatDateTime(std::string_view text,
                           const Clock& clock = systemClock());  // 2025/03/07 09:05

// Today's local date, YYYY-MM-DD.
std::string todayIso(const Clock& clock = systemClock());

// Digits of |value| rounded half away from zero to `places` fraction digits, from the
// value's exact binary expansion.
std::string fixedDigits(double value, int places);

}  // namespace korvela::domain
