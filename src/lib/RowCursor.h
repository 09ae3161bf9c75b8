#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace korvela::host {

// One result value as SQLite holds it; `text` points into the statement and is valid until
// the cursor moves on.
struct Cell {
    enum class Kind : unsigned char { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text;
};

// Steps through the rows of one statement: the application's own reads go through here,
// without a JSON document in between.
class RowCursor {
public:
    RowCursor(sqlite3* db, sqlite3_stmt* stmt);

    // Moves to the next row; false after the last one. Throws HostError.
    bool next();
    int columnCount() const;
    const char* columnName(int column) const;
    // Throws HostError for a BLOB, which no command hands out either.
    Cell cell(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

// Reads the rows `query` gives with `values` bound, through `read`, on the calling thread
// (inside its transaction when it holds one).
using RowReader =
    std::function<void(const std::string& db, const std::string& query, const Json& values,
                       const std::function<void(RowCursor&)>& read)>;

}  // namespace korvela::host
