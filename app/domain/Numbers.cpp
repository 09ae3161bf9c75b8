/*
 * Reads numbers from text at two levels of tolerance and does overflow-checked integer arithmetic.
 * numericReading takes plain ASCII literals and reports failure as NaN. readTypedNumber decodes
 * UTF-8 into code points, folds full-width forms, and parses sign, yen mark, digit groups and
 * fraction; readWhole builds on it to apply a range and name the problem. checkedAdd and
 * checkedMultiply test the operands before calculating, because signed overflow is undefined in
 * C++.
 */
#include "Numbers.h"

#include <charconv>
#include <limits>

namespace korvela::domain {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A fixed ASCII set, so the result does not depend on the locale as std::isspace does.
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
    // Tested before the sign is removed, so "0x1F" reads as 31 while "-0x1F" ends as NaN. A bare
    // "0x" is too short for this branch and fails as a decimal.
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
        // from_chars does not accept a leading "+", so the sign is taken off here and applied at
        // the end.
        s.remove_prefix(1);
    }
    if (!isDecimalLiteral(s)) return NaN;
    double value = 0;
    // from_chars does not know the locale, unlike strtod.
    const auto result =
        std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars leaves value untouched when out of range, so the result is chosen by the
    // exponent's sign: "1e-400" gives 0 and "1e400" infinity.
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

}  // namespace korvela::domain

namespace korvela::domain {

namespace {

// The next code point of UTF-8 text, or U+FFFD for a broken sequence.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The sequence is cut off by the end of the text; the remaining bytes become one U+FFFD.
    if (i + extra >= s.size()) {
        i = s.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Stops on the byte that broke the sequence, so the next call reads it as a new start.
            i += k;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// The inverse of nextCodePoint: the size of the code point picks one to four bytes, and 0x5186
// comes out as E5 86 86 again.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr char32_t YEN_SIGN = 0x00A5;
constexpr char32_t EN_SUFFIX = 0x5186;  // 円

// Full-width digits and marks as their half-width selves; the full-width yen sign as "¥".
char32_t halfWidth(char32_t cp) {
    if (cp >= 0xFF10 && cp <= 0xFF19) return U'0' + (cp - 0xFF10);
    switch (cp) {
        case 0xFF0C:
            return U',';
        case 0xFF0E:
            return U'.';
        case 0xFF0B:
            return U'+';
        case 0xFF0D:
        // U+2212 is the mathematical minus sign, which input may hold instead of a hyphen.
        case 0x2212:
            return U'-';
        case 0xFFE5:
            return YEN_SIGN;
        case 0x3000:
            return U' ';
        default:
            return cp;
    }
}

// The no-break space U+00A0 passes through halfWidth unchanged, so it has to be listed here to be
// trimmed.
bool isBlank(char32_t cp) {
    return cp == U' ' || cp == U'\t' || cp == U'\n' || cp == U'\r' || cp == 0x00A0 || cp == 0x3000;
}

}  // namespace

std::string halfWidthNumberText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // Broken UTF-8 comes out as U+FFFD, so the result is well-formed even where the input was not.
    for (std::size_t i = 0; i < utf8.size();) appendUtf8(out, halfWidth(nextCodePoint(utf8, i)));
    return out;
}

TypedNumber readTypedNumber(std::string_view utf8) {
    std::u32string s;
    for (std::size_t i = 0; i < utf8.size();) s += halfWidth(nextCodePoint(utf8, i));
    const auto trim = [&s] {
        while (!s.empty() && isBlank(s.front())) s.erase(0, 1);
        while (!s.empty() && isBlank(s.back())) s.pop_back();
    };
    TypedNumber out;
    trim();
    if (s.empty()) return out;
    // Set in advance, so the early returns below report NotNumber. Fields such as negative may
    // already be filled by then; check status first.
    out.status = TypedNumber::Status::NotNumber;

    // The sign may stand before or after the yen sign: "-¥500", "¥-500".
    bool signSeen = false, yenSeen = false;
    // Takes at most one sign and one yen sign, in either order, with blanks between them. A second
    // sign stays in the text and fails the digit checks.
    for (;;) {
        if (!s.empty() && (s.front() == U'-' || s.front() == U'+') && !signSeen) {
            out.negative = s.front() == U'-';
            signSeen = true;
        } else if (!s.empty() && s.front() == YEN_SIGN && !yenSeen) {
            yenSeen = true;
        } else {
            break;
        }
        s.erase(0, 1);
        trim();
    }
    // "円" is accepted only without a leading yen sign: "500円" passes, "¥500円" does not.
    if (!s.empty() && s.back() == EN_SUFFIX && !yenSeen) {
        s.pop_back();
        trim();
    }

    std::string whole, fraction;
    std::size_t i = 0;
    std::size_t groupDigits = 0;
    bool grouped = false;
    for (; i < s.size() && (s[i] == U',' || (s[i] >= U'0' && s[i] <= U'9')); ++i) {
        if (s[i] == U',') {
            // Groups of three after the first group of one to three.
            if (groupDigits == 0 || groupDigits > 3 || (grouped && groupDigits != 3)) return out;
            grouped = true;
            groupDigits = 0;
            continue;
        }
        whole += static_cast<char>(s[i]);
        ++groupDigits;
    }
    // The last group has no comma after it, so it is checked here: "12,34" is refused.
    if (grouped && groupDigits != 3) return out;
    if (i < s.size() && s[i] == U'.') {
        for (++i; i < s.size() && s[i] >= U'0' && s[i] <= U'9'; ++i)
            fraction += static_cast<char>(s[i]);
    }
    // Characters left over make the text invalid, as does having no digit on either side of the
    // dot; "5." and ".5" are accepted.
    if (i != s.size() || (whole.empty() && fraction.empty())) return out;

    out.status = TypedNumber::Status::Number;
    const auto firstNonZero = whole.find_first_not_of('0');
    // Leading zeros go first so that they do not count towards the 18-digit limit. A zero whole
    // part becomes empty.
    whole = firstNonZero == std::string::npos ? std::string() : whole.substr(firstNonZero);
    out.whole = fraction.find_first_not_of('0') == std::string::npos;
    // 18 digits stay below the 64-bit maximum of about 9.2 × 10^18, so the loop below cannot
    // overflow.
    out.huge = whole.size() > 18;
    if (!out.huge)
        for (char c : whole) out.wholePart = out.wholePart * 10 + (c - '0');
    // For "¥-1,234.50" this is "1234.50": wholePart is 1234, whole is false and value ends as
    // -1234.5.
    const std::string plain =
        (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
    double value = 0;
    std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // Typed "-0" becomes plain zero, without a sign.
    if (value == 0) out.negative = false;
    out.value = out.negative ? -value : value;
    return out;
}

WholeReading readWhole(std::string_view typed, std::int64_t min, std::int64_t max,
                       bool dropFraction) {
    const TypedNumber n = readTypedNumber(typed);
    WholeReading out;
    // Empty stands for 0, so it is still a problem when the range leaves out 0, as with min = 1.
    if (n.status == TypedNumber::Status::Empty) {
        if (0 < min) out.problem = NumberProblem::TooSmall;
        if (0 > max) out.problem = NumberProblem::TooLarge;
        return out;
    }
    if (n.status == TypedNumber::Status::NotNumber) {
        out.problem = NumberProblem::NotNumber;
        return out;
    }
    if (!n.whole && !dropFraction) {
        out.problem = NumberProblem::NotWhole;
        return out;
    }
    // Compares before the fraction is cut: with max = 12, "12.7" is too large even with
    // dropFraction. A huge number has no usable wholePart and must leave here.
    if (n.huge || n.value > static_cast<double>(max)) {
        out.problem = n.negative ? NumberProblem::TooSmall : NumberProblem::TooLarge;
        return out;
    }
    if (n.value < static_cast<double>(min)) {
        out.problem = NumberProblem::TooSmall;
        return out;
    }
    out.value = n.negative ? -n.wholePart : n.wholePart;
    // Checked again as integers, because a double cannot hold every 64-bit value exactly and the
    // comparisons above may miss by a little near large limits.
    if (out.value > max) out.problem = NumberProblem::TooLarge;
    if (out.value < min) out.problem = NumberProblem::TooSmall;
    // A refused number is reported with value 0, so callers must look at problem to tell it from a
    // real zero.
    if (out.problem) out.value = 0;
    return out;
}

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    // The limit is moved by b instead of adding first; hi - b with positive b and lo - b with
    // negative b cannot overflow themselves.
    if ((b > 0 && a > hi - b) || (b < 0 && a < lo - b)) return std::nullopt;
    return a + b;
}

std::optional<std::int64_t> checkedMultiply(std::int64_t a, std::int64_t b) {
    // Zero leaves early because the tests below divide by a or b.
    if (a == 0 || b == 0) return 0;
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    // The magnitude of lo is one more than hi, so -1 × lo has no 64-bit result.
    if ((a == -1 && b == lo) || (b == -1 && a == lo)) return std::nullopt;
    // Each pair of signs compares one factor with the limit divided by the other. For
    // 4,000,000,000 × 3,000,000,000, hi / b is 3,074,457,345, which a exceeds, so nothing is
    // returned.
    if (a > 0 ? (b > 0 ? a > hi / b : b < lo / a) : (b > 0 ? a < lo / b : a < hi / b))
        return std::nullopt;
    return a * b;
}

}  // namespace korvela::domain
