/*
 * Turns loosely typed values into numbers, texts, flags and ids, giving a fallback or an empty
 * result for what can't be read. Each reading exists twice, for parsed JSON and for a cell
 * straight from a result row, and the two must stay in step so that a field does not depend on how
 * its row was fetched. Text is read as a number by numericReading, and toInteger builds on
 * toNumber. numberText goes the other way, from number to text.
 */
#include "Coerce.h"

#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace korvela::db {

namespace {
// Passed as the fallback inside toInteger, where it tells an unreadable value apart from a real 0.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

double toNumber(const Json& value, double fallback) {
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? d : fallback;
    }
    // Null is 0 whatever the fallback is; the fallback serves unreadable text, non-finite numbers,
    // arrays and objects.
    if (value.is_null()) return 0;
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const double d = numericReading(value.get_ref<const std::string&>());
        return std::isfinite(d) ? d : fallback;
    }
    return fallback;
}

std::int64_t toInteger(const Json& value, std::int64_t fallback) {
    // Whole numbers skip the detour through double, which is exact only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (value.is_number_integer()) return value.get<std::int64_t>();
    const double d = toNumber(value, NaN);
    if (!std::isfinite(d)) return fallback;
    return domain::roundHalfUp(d);  // like every rounding of the application
}

// Numbers are not turned into text: 5 gives the fallback.
std::string toText(const Json& value, const std::string& fallback) {
    return value.is_string() ? value.get<std::string>() : fallback;
}

// An empty string stays an empty string; only values of another type give no value.
std::optional<std::string> toTextOrNull(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

// Only exactly 1, true or "1" is set; 2 and "true" are not.
bool toFlag(const Json& value) {
    if (value.is_number()) return value.get<double>() == 1;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) return value.get_ref<const std::string&>() == "1";
    return false;
}

std::optional<RecordId> toPositiveIdOrNull(const Json& value) {
    // Booleans, arrays and objects leave this NaN and so end as no id.
    double d = NaN;
    if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        if (i > 0) return i;
        return std::nullopt;
    }
    if (value.is_number())
        d = value.get<double>();
    else if (value.is_null())
        d = 0;
    else if (value.is_string())
        d = numericReading(value.get_ref<const std::string&>());
    if (!std::isfinite(d) || d <= 0) return std::nullopt;
    // A fraction is cut, not rounded: "7.9" gives 7.
    return static_cast<RecordId>(d);
}

double toNumber(const Cell& value, double fallback) {
    switch (value.kind) {
        case Cell::Kind::Integer:
            return static_cast<double>(value.integer);
        case Cell::Kind::Real:
            return std::isfinite(value.real) ? value.real : fallback;
        case Cell::Kind::Text: {
            const double d = numericReading(value.text);
            return std::isfinite(d) ? d : fallback;
        }
        case Cell::Kind::Null:
            // Ends at the 0 below rather than the fallback, as JSON null does.
            break;
    }
    return 0;
}

std::int64_t toInteger(const Cell& value, std::int64_t fallback) {
    // Returned as it is, to keep large ids exact.
    if (value.kind == Cell::Kind::Integer) return value.integer;
    const double d = toNumber(value, NaN);
    if (!std::isfinite(d)) return fallback;
    return domain::roundHalfUp(d);
}

std::string toText(const Cell& value, const std::string& fallback) {
    // Builds a string of its own, so the result does not depend on the cell afterwards.
    return value.kind == Cell::Kind::Text ? std::string(value.text) : fallback;
}

std::optional<std::string> toTextOrNull(const Cell& value) {
    if (value.kind == Cell::Kind::Text) return std::string(value.text);
    return std::nullopt;
}

bool toFlag(const Cell& value) {
    switch (value.kind) {
        case Cell::Kind::Integer:
            return value.integer == 1;
        case Cell::Kind::Real:
            return value.real == 1;
        case Cell::Kind::Text:
            return value.text == "1";
        case Cell::Kind::Null:
            break;
    }
    return false;
}

std::optional<RecordId> toPositiveIdOrNull(const Cell& value) {
    // Null keeps this 0 and is turned away by the test below.
    double d = 0;
    switch (value.kind) {
        case Cell::Kind::Integer:
            if (value.integer > 0) return value.integer;
            return std::nullopt;
        case Cell::Kind::Real:
            d = value.real;
            break;
        case Cell::Kind::Text:
            d = numericReading(value.text);
            break;
        case Cell::Kind::Null:
            break;
    }
    if (!std::isfinite(d) || d <= 0) return std::nullopt;
    return static_cast<RecordId>(d);
}

std::string numberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Whole values print without a decimal point: 30.0 gives "30". The bound keeps the cast inside
    // long long, whose largest value is about 9.22e18.
    if (value == std::floor(value) && std::fabs(value) < 9.0e18) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, r.ptr);
    }
    char buf[64];
    // Without a format, to_chars writes the shortest text that reads back as the same double: 1.5
    // gives "1.5".
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace korvela::db
