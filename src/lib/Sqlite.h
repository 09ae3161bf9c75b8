#pragma once

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
// The host's own clean-up (a rollback after a failure): errors are ignored, and the
// statements pass the guard that refuses transaction control from the commands.
void execQuietly(sqlite3* db, const char* sql) noexcept;

// Unmaps the database file and maps it again untouched: the pages a long read went through
// leave the process, and later reads bring in only what they touch. Only between
// transactions.
void releaseMappedPages(sqlite3* db) noexcept;

// Prepares exactly one statement; a persistent one is kept for reuse.
Statement prepare(sqlite3* db, const std::string& query, bool persistent = false);

// Binds the JSON values to the `?` placeholders in order:
// null → NULL, string → TEXT, number → REAL, anything else → its JSON text.
void bindValues(sqlite3* db, sqlite3_stmt* stmt, const Json& values);

// One step: true on a row, false when done. Throws HostError.
bool step(sqlite3* db, sqlite3_stmt* stmt);

// Steps through the statement; collects the rows when `rows` is given.
void run(sqlite3* db, sqlite3_stmt* stmt, Json* rows);

// Copies the whole database behind `db` into a new file at `target` by SQLite's online
// backup, written under a temporary name and renamed when complete.
void copyDatabase(sqlite3* db, const std::string& target);

// Opens the file and folds a journal beside it (a WAL's last changes, a hot rollback
// journal's undo) into the file itself, leaving it in rollback-journal mode with no journal.
// SQLite's words when it cannot.
std::optional<std::string> takeInJournal(const std::string& path);

// The first row of `tables` (those the file has, in the file's order) that `judge` refuses:
// its table, its place (1 for the first row) and the judge's words.
struct RowFailure {
    std::string table;
    std::int64_t row = 0;
    std::string problem;
};
std::optional<RowFailure> judgeRows(
    const std::string& path, const std::vector<std::string>& tables,
    const std::function<std::optional<std::string>(const std::string&, const Json&)>& judge);

// The rows of each query (a pair of its text and values) on the file, read only: one list
// of rows per query, or null for a query on a table the file does not have.
Json readQueries(const std::string& path, const Json& queries);

// What a database file offered for a restore is, checked on a private copy of it.
enum class BackupVerdict { Sound, Corrupt, Foreign, Newer };
struct BackupCheck {
    BackupVerdict verdict = BackupVerdict::Sound;
    std::string detail;  // SQLite's own words for a corrupt file
};
// Sound when the file passes SQLite's integrity check, holds every table of `tables` and
// the migrations table, and no migration newer than `newestVersion` was applied to it.
BackupCheck checkBackupFile(const std::string& path, const std::vector<std::string>& tables,
                            int newestVersion);

}  // namespace korvela::host::sqlite
