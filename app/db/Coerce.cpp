#include "Coerce.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace korvela::db {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits [. digits] [e [sign] digits], with at least one digit before the exponent.
bool isDecimalLiteral(std::string_view s) {
    std::size_t i = 0;
    std::size_t mantissaDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

}  // namespace

double numericReading(std::string_view text) {
    std::string_view s = trim(text);
    if (s.empty()) return 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        double value = 0;
        for (char c : s.substr(2)) {
            int digit;
            if (isDigit(c))
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return NaN;
            value = value * 16 + digit;
        }
        return value;
    }
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!isDecimalLiteral(s)) return NaN;
    double value = 0;
    // from_chars does not know the locale, unlike strtod.
    const auto result =
        std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value =
            (s.find_first_of("eE") != std::string_view::npos && s[s.find_first_of("eE") + 1] == '-')
                ? 0.0
                : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        return NaN;
    }
    return negative ? -value : value;
}

double toNumber(const Json& value, double fallback) {
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? d : fallback;
    }
    if (value.is_null()) return 0;
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) {
        const double d = numericReading(value.get_ref<const std::string&>());
        return std::isfinite(d) ? d : fallback;
    }
    return fallback;
}

std::int64_t toInteger(const Json& value, std::int64_t fallback) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    const double d = toNumber(value, NaN);
    if (!std::isfinite(d)) return fallback;
    // Halves toward positive infinity, like every rounding of the application.
    return static_cast<std::int64_t>(std::floor(d + 0.5));
}

std::string toText(const Json& value, const std::string& fallback) {
    return value.is_string() ? value.get<std::string>() : fallback;
}

std::optional<std::string> toTextOrNull(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

bool toFlag(const Json& value) {
    if (value.is_number()) return value.get<double>() == 1;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) return value.get_ref<const std::string&>() == "1";
    return false;
}

std::optional<RecordId> toPositiveIdOrNull(const Json& value) {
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
    return static_cast<RecordId>(d);
}

std::string numberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == std::floor(value) && std::fabs(value) < 9.0e18) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, r.ptr);
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace korvela::db
