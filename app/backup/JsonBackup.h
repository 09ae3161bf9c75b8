#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Json.h"

namespace korvela::db {
class Db;
}

// The readable copy of the core tables in one JSON file, and the restore from it.
namespace korvela::backup {

// The tables every file holds, and those a file holds since draws were added: a file
// without them leaves them as they are.
extern const std::vector<std::string_view> JSON_BACKUP_TABLES;
extern const std::vector<std::string_view> JSON_BACKUP_OPTIONAL_TABLES;
inline constexpr char JSON_BACKUP_APP[] = "KORVELA-FINANCE";
// The layout of the file this version writes; a later one is refused on restore.
inline constexpr int JSON_BACKUP_SCHEMA_VERSION = 1;

// app, schemaVersion, exportedAt and every listed table's rows as stored.
Json buildJsonBackup(db::Db& db);
// The file's text: two spaces per level.
std::string jsonBackupText(const Json& backup);

// A backup file's text as JSON; a broken or too deeply nested text is refused with a
// Japanese message.
Json parseJsonBackupText(const std::string& text);

// A table as a restore would change it: the rows it holds now and after.
struct JsonRestoreTable {
    std::string table;
    std::string label;  // as the owner knows it: 「注文」
    std::int64_t now = 0;
    std::int64_t restored = 0;
    // Rows of the file dated on or before the closing day that differ from the filed
    // ones: left out, the filed ones stay. As the owner reads them: 「注文」 #1001（…）
    std::vector<std::string> closedRows;
};
// Checks the file exactly as restoreJsonBackup does, without writing; throws with the
// reason (naming the table and row) when the restore would refuse it.
std::vector<JsonRestoreTable> checkJsonBackup(db::Db& db, const Json& backup);

// Replaces the listed tables with the file's rows in one transaction, all but the closed
// books, which stay as they were filed (the closing day with them); throws with the
// reason and changes nothing on any failure. Rows of synced tables get a fresh updated_at,
// later than every delete the restore captures, and no delete stays queued for a row the
// restore writes back: every device ends with the restored rows.
void restoreJsonBackup(db::Db& db, const Json& backup);

}  // namespace korvela::backup
