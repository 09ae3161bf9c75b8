#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvela::host {

struct Migration {
    int version = 0;
    std::string description;
    std::string_view sql;
    // When set and this query returns a row on a file about to receive the migration, the
    // file is first copied to backups/<backupPrefix>-YYYYMMDD-HHmmss.db in the
    // configuration folder, so that a migration that discards rows loses nothing for good.
    std::string backupProbeSql;
    std::string backupPrefix;
};

inline constexpr char MIGRATIONS_TABLE[] = "_korvela_migrations";

// Brings the file behind `db` up to the newest migration. Each migration runs in its own
// transaction and is recorded in MIGRATIONS_TABLE. Throws HostError with the database's
// text; a failed migration leaves nothing behind and stops the run.
void applyMigrations(sqlite3* db, const std::vector<Migration>& migrations,
                     const std::string& backupDir);

std::string migrationChecksum(std::string_view sql);

// Why the database file at `path` is not one these migrations made: its migration records
// (each of versions 1 to its newest present, successful and of these migrations' text), or
// its schema (every table, column, index, trigger and view, as the migrations up to its
// level make them; nothing more). Nothing when the file is the migrations' own. The text is
// "migration N missing|failed|changed|unknown" or "extra|missing|changed TYPE NAME".
std::optional<std::string> schemaMismatch(const std::string& path,
                                          const std::vector<Migration>& migrations);

}  // namespace korvela::host
