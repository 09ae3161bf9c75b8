#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Json.h"

namespace korvela::db {
class Db;
}

// The readable copy of the core tables in one JSON file, and the restore from it.
namespace korvela::backup {

extern const std::vector<std::string_view> JSON_BACKUP_TABLES;
inline constexpr char JSON_BACKUP_APP[] = "KORVELA-FINANCE";

// app, schemaVersion, exportedAt and every listed table's rows as stored.
Json buildJsonBackup(db::Db& db);
// The file's text: two spaces per level.
std::string jsonBackupText(const Json& backup);

// Replaces the listed tables with the file's rows in one transaction; throws with the
// reason and changes nothing on any failure. Rows of synced tables get a fresh updated_at,
// later than every delete the restore captures, and no delete stays queued for a row the
// restore writes back: every device ends with the restored rows.
void restoreJsonBackup(db::Db& db, const Json& backup);

}  // namespace korvela::backup
