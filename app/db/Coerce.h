#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Json.h"
#include "Numbers.h"
#include "Records.h"

// Turning raw result values into typed fields, so that a record never lacks a field.
namespace korvela::db {

using domain::numericReading;

double toNumber(const Json& value, double fallback = 0);
// toNumber for whole-number fields (yen, quantities, ids).
std::int64_t toInteger(const Json& value, std::int64_t fallback = 0);
std::string toText(const Json& value, const std::string& fallback = {});
std::optional<std::string> toTextOrNull(const Json& value);
bool toFlag(const Json& value);
std::optional<RecordId> toPositiveIdOrNull(const Json& value);

// A number's text form as the settings store writes it: "30", "1.5", "NaN".
std::string numberText(double value);

}  // namespace korvela::db
