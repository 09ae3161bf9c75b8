#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Database.h"

// The amount and quantity ranges of the forms, held for rows that arrive whole: a JSON
// restore and a change pulled from another device.
namespace korvela::db {

// The first value of `row` (column name → value) of `table` that leaves its range, as a
// Japanese text naming the column and the value; nothing when every value holds.
std::optional<std::string> rowLimitProblem(std::string_view table, const Json& row);

}  // namespace korvela::db
