#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Json.h"
#include "Numbers.h"
#include "Records.h"
#include "RowCursor.h"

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

// The same readings of a value straight from a result row: each gives what its JSON
// counterpart gives for the value a select command would have built.
using host::Cell;
double toNumber(const Cell& value, double fallback = 0);
std::int64_t toInteger(const Cell& value, std::int64_t fallback = 0);
std::string toText(const Cell& value, const std::string& fallback = {});
std::optional<std::string> toTextOrNull(const Cell& value);
bool toFlag(const Cell& value);
std::optional<RecordId> toPositiveIdOrNull(const Cell& value);

// A number's text form as the settings store writes it: "30", "1.5", "NaN".
std::string numberText(double value);

}  // namespace korvela::db
