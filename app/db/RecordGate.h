#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Database.h"

// The rules the forms keep, held for every row that reaches the books by any door: a form,
// the shop import, a JSON restore, a pulled change, a version restored from the sync log
// and a restored database file.
namespace korvela::db {

// The first rule `row` (column name → value, as stored) of `table` breaks, as a Japanese
// text naming the field and the value; nothing when the row may be stored. Columns the row
// does not carry are not judged (a change of an earlier version carries fewer).
//
// The rules: whole numbers (never text, a fraction or a boolean) within the forms' bounds
// in yen, piece and flag columns; real calendar dates as YYYY-MM-DD; timestamps that read as
// times; texts no longer than the forms take; the values a choice can have; a value in
// every column that must hold one.
std::optional<std::string> recordProblem(std::string_view table, const Json& row);

// The table as the owner knows it: 「注文」.
std::string recordTableLabel(std::string_view table);

// A failure text for the owner: SQLite's own words for a constraint the gate could not see
// (a missing reference, a taken value) in Japanese; any other text as it is.
std::string ownersText(std::string_view failure);

// A row the gate refuses; the text names the table, the row and the field.
class RecordRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws RecordRefused for a row that breaks a rule; `where` says which row (「注文」#1041).
void requireSoundRecord(std::string_view table, const Json& row, const std::string& where);

}  // namespace korvela::db
