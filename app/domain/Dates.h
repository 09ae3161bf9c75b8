#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Clock.h"

// Calendar arithmetic on business dates (YYYY-MM-DD) and reading of stored timestamps.
namespace korvela::domain {

using Date = std::chrono::year_month_day;

// "2026-12-14" → that day; anything else → nothing.
std::optional<Date> parseDate(std::string_view text);
std::string isoDate(const Date& date);
// A date as an owner types one: "2026-11-20", "2026/11/20", "2026.11.20", "20261120",
// "2026-1-5", "2026年11月20日", with full-width digits and marks too, blanks around it
// ignored. Nothing when the text is no day of the calendar from 1900 to 9999; a date is
// never moved to another day.
std::optional<Date> readTypedDate(std::string_view typed);
Date addDays(const Date& date, int days);
// The same day of the month `months` months away, clamped to the month's last day.
Date addMonths(const Date& date, int months);
Date firstOfMonth(const Date& date);
Date lastOfMonth(const Date& date);

// A stored date or date-time, read as ISO 8601.
struct DateTimeText {
    TimePoint fields;  // the written fields taken as if they were UTC
    bool hasTime = false;
    bool hasSeconds = false;
    std::optional<std::chrono::minutes> zone;  // "Z" or "+09:00"; absent: no zone written
};
std::optional<DateTimeText> parseDateTimeText(std::string_view text);

// The local calendar day and wall-clock time of a stored date or timestamp: a date alone
// is that day, a zoned time is converted to local time, a zone-less time is local already.
std::optional<TimePoint> localWallClock(std::string_view text, const Clock& clock);

// Today's local date.
Date localToday(const Clock& clock);

}  // namespace korvela::domain
