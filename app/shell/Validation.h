#pragma once

#include <QString>

#include <optional>

#include "Records.h"

// The generic texts every form shows for a limit without a Japanese message of its own,
// and the rules a settings record must meet before it is saved.
namespace korvela::shell {

QString tooLongText(int max);      // String must contain at most N character(s)
QString tooShortText(int min);     // String must contain at least N character(s)
QString tooSmallText(double min);  // Number must be greater than or equal to N
QString tooLargeText(double max);  // Number must be less than or equal to N
QString notIntegerText();          // Expected integer, received float
QString notNumberText();           // Expected number, received nan

inline constexpr int COMPANY_NAME_MAX = 80;

// The first rule the settings break, or nothing.
std::optional<QString> checkSettingsRules(const Settings& settings);

// Characters as the interface counts them (UTF-16 units).
inline int textLength(const std::string& text) {
    return static_cast<int>(QString::fromStdString(text).size());
}

}  // namespace korvela::shell
