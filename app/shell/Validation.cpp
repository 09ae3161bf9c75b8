/*
 * Checks a settings record field by field and words the first broken rule as a message. The
 * helpers return an empty optional for a good value and a finished text for a bad one, which
 * checkSettingsRules passes straight back.
 */
#include "Validation.h"

#include <QStringList>

#include <cmath>

namespace korvela::shell {

namespace {

QString number(double n) {
    // At most 15 significant digits and no trailing zeros: 12.0 reads "12", 2.5 reads "2.5".
    return QString::number(n, 'g', 15);
}

std::optional<QString> wholeInRange(double value, double min, double max) {
    // NaN comes first because it differs from its own floor and would be reported as a float. In
    // the range 1 to 12, 12.5 fails as a non-integer and 13 as too large.
    if (std::isnan(value)) return notNumberText();
    if (value != std::floor(value)) return notIntegerText();
    if (value < min) return tooSmallText(min);
    if (value > max) return tooLargeText(max);
    return std::nullopt;
}

// The match is exact, case included: "Dark" is refused with the list 'light' | 'dark' | 'system'.
std::optional<QString> oneOf(const std::string& value, std::initializer_list<const char*> options) {
    QStringList quoted;
    for (const char* option : options) {
        if (value == option) return std::nullopt;
        quoted << QStringLiteral("'%1'").arg(QLatin1String(option));
    }
    return QStringLiteral("Invalid enum value. Expected %1, received '%2'")
        .arg(quoted.join(QStringLiteral(" | ")), QString::fromStdString(value));
}

}  // namespace

QString tooLongText(int max) {
    return QStringLiteral("String must contain at most %1 character(s)").arg(max);
}
QString tooShortText(int min) {
    return QStringLiteral("String must contain at least %1 character(s)").arg(min);
}
QString tooSmallText(double min) {
    return QStringLiteral("Number must be greater than or equal to %1").arg(number(min));
}
QString tooLargeText(double max) {
    return QStringLiteral("Number must be less than or equal to %1").arg(number(max));
}
QString notIntegerText() {
    return QStringLiteral("Expected integer, received float");
}
QString notNumberText() {
    return QStringLiteral("Expected number, received nan");
}

std::optional<QString> checkSettingsRules(const Settings& s) {
    // Lengths are UTF-16 units, so an emoji stored as a surrogate pair uses two of the 80.
    const int name = textLength(s.companyName);
    if (name < 1) return QStringLiteral("会社名・ブランド名を入力してください");
    if (name > COMPANY_NAME_MAX) return tooLongText(COMPANY_NAME_MAX);
    const int currency = textLength(s.currency);
    if (currency < 3) return tooShortText(3);
    if (currency > 8) return tooLongText(8);
    if (auto e = wholeInRange(s.fiscalStartMonth, 1, 12)) return e;
    if (textLength(s.logoPath) > 1024) return tooLongText(1024);
    if (auto e = oneOf(s.themeMode, {"light", "dark", "system"})) return e;
    if (auto e = oneOf(s.backupSchedule, {"none", "daily", "weekly"})) return e;
    if (auto e = wholeInRange(s.backupRetention, 1, 365)) return e;
    return std::nullopt;
}

}  // namespace korvela::shell
