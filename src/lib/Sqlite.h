#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "Json.h"

namespace korvela::host::sqlite {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Opens (creating when missing) a connection with the settings every connection shares:
// foreign keys enforced, WAL journal, a bounded wait for other writers.
sqlite3* openConnection(const std::string& path);

// Throws HostError with the database's text.
void exec(sqlite3* db, const std::string& sql);

// Prepares exactly one statement; a persistent one is kept for reuse.
Statement prepare(sqlite3* db, const std::string& query, bool persistent = false);

// Binds the JSON values to the `?` placeholders in order:
// null → NULL, string → TEXT, number → REAL, anything else → its JSON text.
void bindValues(sqlite3* db, sqlite3_stmt* stmt, const Json& values);

// One step: true on a row, false when done. Throws HostError.
bool step(sqlite3* db, sqlite3_stmt* stmt);

// Steps through the statement; collects the rows when `rows` is given.
void run(sqlite3* db, sqlite3_stmt* stmt, Json* rows);

// Copies the whole database behind `db` into a new file at `target`.
void copyDatabase(sqlite3* db, const std::string& target);

}  // namespace korvela::host::sqlite
