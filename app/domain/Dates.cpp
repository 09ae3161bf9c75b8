/*
 * Turns date and timestamp text into calendar values, writes them back as ISO text, and does day
 * and month arithmetic on them. Stored text goes through the strict parseDate, which
 * parseDateTimeText reuses for its first ten characters; typed text is first brought to one dashed
 * form and then split. Written fields are held as if they were UTC, and localWallClock applies the
 * written zone and the clock's offset afterwards. Text that does not fit gives nothing instead of
 * a guessed day.
 */
#include "Dates.h"

#include <cstdio>
#include <string>

#include "Numbers.h"

namespace korvela::domain {

using namespace std::chrono;

namespace {

// The length test comes first, so a caller may ask about positions past the end and simply gets
// false.
bool digits(std::string_view s, std::size_t from, std::size_t count) {
    if (s.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Does no checking: the same span must have passed digits() before. Spans here are at most four
// digits, so the int cannot overflow.
int number(std::string_view s, std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (s[i] - '0');
    return n;
}

}  // namespace

std::optional<Date> parseDate(std::string_view s) {
    // Exactly ten characters, so a date followed by a time is refused here; parseDateTimeText cuts
    // the date off first.
    if (s.size() != 10 || !digits(s, 0, 4) || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
        !digits(s, 8, 2))
        return std::nullopt;
    const Date d{year{number(s, 0, 4)}, month{static_cast<unsigned>(number(s, 5, 2))},
                 day{static_cast<unsigned>(number(s, 8, 2))}};
    // Digits alone do not make a day: 2026-02-30 gets this far and is refused by the calendar
    // check.
    if (!d.ok()) return std::nullopt;
    return d;
}

std::optional<Date> readTypedDate(std::string_view typed) {
    // Half-width, with every mark between the parts as '-'.
    std::string s;
    for (char c : halfWidthNumberText(typed)) s += c;
    const auto replaceAll = [&](std::string_view from, std::string_view to) {
        // The search resumes behind the inserted text, so a replacement is not scanned again.
        for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    };
    // "2026年11月20日" becomes "2026-11-20日" here, and the closing 日 is then dropped rather than
    // turned into a third dash.
    for (std::string_view mark : {"年", "月", "／", "－", "．", "/", "."}) replaceAll(mark, "-");
    replaceAll("日", "");
    replaceAll("\xE3\x80\x80", " ");
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    s = s.substr(first, s.find_last_not_of(" \t") - first + 1);

    const auto allDigits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    int y = 0;
    unsigned m = 0, d = 0;
    // "2026-1-5" is eight characters long too; the digit test sends it to the dashed branch.
    if (s.size() == 8 && allDigits(s)) {
        y = std::stoi(s.substr(0, 4));
        m = unsigned(std::stoi(s.substr(4, 2)));
        d = unsigned(std::stoi(s.substr(6, 2)));
    } else {
        const auto dash1 = s.find('-');
        // A missing first dash carries over into dash2, so the next test covers no dash, one dash
        // and a third dash alike.
        const auto dash2 = dash1 == std::string::npos ? dash1 : s.find('-', dash1 + 1);
        if (dash2 == std::string::npos || s.find('-', dash2 + 1) != std::string::npos)
            return std::nullopt;
        const std::string ys = s.substr(0, dash1), ms = s.substr(dash1 + 1, dash2 - dash1 - 1),
                          ds = s.substr(dash2 + 1);
        // The size limits also keep the std::stoi calls below from throwing on empty or oversized
        // parts.
        if (ys.size() != 4 || !allDigits(ys) || ms.empty() || ms.size() > 2 || !allDigits(ms) ||
            ds.empty() || ds.size() > 2 || !allDigits(ds))
            return std::nullopt;
        y = std::stoi(ys);
        m = unsigned(std::stoi(ms));
        d = unsigned(std::stoi(ds));
    }
    const Date date{year{y}, month{m}, day{d}};
    if (y < 1900 || !date.ok()) return std::nullopt;
    return date;
}

// Zero padding makes text order equal date order for four-digit years, which callers that compare
// dates as strings depend on.
std::string isoDate(const Date& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return buf;
}

// Going through a day count carries over month and year ends: 2026-01-31 plus 1 is 2026-02-01.
Date addDays(const Date& d, int n) {
    return Date{sys_days{d} + days{n}};
}

Date addMonths(const Date& d, int n) {
    // Adding to year and month alone avoids passing through an invalid day: 2026-01-31 plus 1
    // month is February, then clamped to the 28th.
    const year_month ym = year_month{d.year(), d.month()} + months{n};
    const Date last{ym / std::chrono::last};
    return Date{ym.year(), ym.month(), std::min(d.day(), last.day())};
}

Date firstOfMonth(const Date& d) {
    return Date{d.year(), d.month(), day{1}};
}

Date lastOfMonth(const Date& d) {
    return Date{year_month_day_last{d.year(), month_day_last{d.month()}}};
}

std::optional<DateTimeText> parseDateTimeText(std::string_view s) {
    if (s.size() < 10) return std::nullopt;
    const auto date = parseDate(s.substr(0, 10));
    if (!date) return std::nullopt;
    DateTimeText out;
    std::size_t i = 10;
    int h = 0, mi = 0, sec = 0, ms = 0;
    if (i < s.size()) {
        if (s[i] != 'T' || !digits(s, i + 1, 2) || s.size() < i + 6 || s[i + 3] != ':' ||
            !digits(s, i + 4, 2))
            return std::nullopt;
        out.hasTime = true;
        h = number(s, i + 1, 2);
        mi = number(s, i + 4, 2);
        i += 6;
        if (i < s.size() && s[i] == ':') {
            if (!digits(s, i + 1, 2)) return std::nullopt;
            out.hasSeconds = true;
            sec = number(s, i + 1, 2);
            i += 3;
            if (i < s.size() && s[i] == '.') {
                std::size_t j = i + 1;
                // The first fraction digit counts hundreds of milliseconds, so ".5" is 500. From
                // the fourth digit on the scale is 0: ".1239" gives 123.
                int scale = 100;
                while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
                    ms += (s[j] - '0') * scale;
                    scale /= 10;
                    ++j;
                }
                if (j == i + 1) return std::nullopt;
                i = j;
            }
        }
        // Whatever is left must be one complete zone reaching to the end of the text; "+09:00" is
        // read as 540 minutes.
        if (i < s.size()) {
            if (s[i] == 'Z' && i + 1 == s.size()) {
                out.zone = minutes{0};
            } else if ((s[i] == '+' || s[i] == '-') && s.size() == i + 6 && digits(s, i + 1, 2) &&
                       s[i + 3] == ':' && digits(s, i + 4, 2)) {
                const minutes offset = hours{number(s, i + 1, 2)} + minutes{number(s, i + 4, 2)};
                out.zone = s[i] == '-' ? -offset : offset;
            } else {
                return std::nullopt;
            }
        }
        // 24:00 is accepted only as the exact end of a day; the sum below then lands on 00:00 of
        // the next day.
        if (h > 24 || mi > 59 || sec > 59 || (h == 24 && (mi || sec || ms))) return std::nullopt;
    }
    out.fields = TimePoint{sys_days{*date}.time_since_epoch()} + hours{h} + minutes{mi} +
                 seconds{sec} + milliseconds{ms};
    return out;
}

std::optional<TimePoint> localWallClock(std::string_view text, const Clock& clock) {
    const auto parsed = parseDateTimeText(text);
    if (!parsed) return std::nullopt;
    if (!parsed->zone) return parsed->fields;
    // Subtracting the zone gives the real instant, and the local offset is asked for that instant,
    // not for now. With a local offset of 540 minutes, 2026-03-06T20:00Z becomes 2026-03-07 05:00.
    const TimePoint instant = parsed->fields - *parsed->zone;
    return instant + clock.utcOffset(instant);
}

Date localToday(const Clock& clock) {
    const TimePoint now = clock.now();
    return Date{floor<days>(now + clock.utcOffset(now))};
}

}  // namespace korvela::domain
