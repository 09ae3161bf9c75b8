#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "Json.h"
#include "Records.h"

// The owner's closing day: orders, expenses, lots, movements and draws dated on or before
// it stay as they were filed. Local writes are refused; pulled changes still apply, so
// that every device keeps the same books.
namespace korvela::domain {
class Clock;
}

namespace korvela::db {

class Db;

inline constexpr char BOOKS_CLOSED_KEY[] = "books_closed_through";

// The closing day ("YYYY-MM-DD"), or empty while no year is closed. A stored value that is
// no date reads as none.
std::string closedThrough(const SharedSettings& settings);
std::string closedThrough(Db& db);
// Whether `day` (a record's date; only its first ten characters count) falls in the
// closed books: the rule of domain::inClosedBooks, which the counts of the year-end follow.
bool inClosedBooks(std::string_view closed, std::string_view day);
// What the owner reads where a write is refused.
std::string closedBooksMessage(std::string_view closed);

class ClosedBooksError : public std::runtime_error {
public:
    // `message` in place of the usual text where the refusal needs its own words.
    explicit ClosedBooksError(std::string_view closed, const std::string& message = {})
        : std::runtime_error(message.empty() ? closedBooksMessage(closed) : message) {}
};

// Throws ClosedBooksError where any of `days` falls in the closed books. Called inside the
// write transaction, so the closing day cannot move between the check and the write.
void requireOpen(Db& db, std::initializer_list<std::string_view> days);

// Whether the closing day closes rows of `table`: orders, expenses, production_batches,
// inventory_entries, draws.
bool isDatedTable(std::string_view table);
// The business day of a row of a dated table: its date column, or for a lot the local day
// it was made; empty where the row holds none.
std::string dayOfRow(std::string_view table, const Json& row, const domain::Clock& clock);
// The row as versions of it are compared: a lot from before lots had days holds the day it
// implies, so that it reads the same as its later copy.
Json withLotDay(std::string_view table, Json row, const domain::Clock& clock);

// The business day of a stored row of a dated table (orders, expenses,
// production_batches, inventory_entries, draws): its date column, or for a lot the
// local day it was made. Empty when the row does not exist.
std::string storedDay(Db& db, std::string_view table, RecordId id);

}  // namespace korvela::db
