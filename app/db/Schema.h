#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "Migrations.h"

namespace korvela::db {

inline constexpr char DB_URL[] = "sqlite:korvela-finance.db";
inline constexpr char DB_FILE_NAME[] = "korvela-finance.db";

// Schema version 1: business tables, indexes, the sales view, seeded categories.
extern const std::string_view MIGRATION_SQL;
// Schema version 2: sync tables, draws, shared settings, reseed and change capture.
extern const std::string_view SYNC_MIGRATION_SQL;
// Schema version 3: the shop's own identity of imported orders.
extern const std::string_view SHOP_IDENTITY_SQL;
// Schema version 4: a delete made on this device is remembered (sync tombstones).
extern const std::string_view DELETE_MARKERS_SQL;

struct SyncTable {
    std::string_view name;
    std::string_view key;
    std::vector<std::string_view> columns;  // payload columns, in payload order
};

// The synced tables. The change-capture triggers and the apply step agree with this list.
extern const std::vector<SyncTable> SYNC_TABLES;

const SyncTable* findSyncTable(std::string_view name);

// The migration list of DB_URL, in version order.
std::vector<host::Migration> schemaMigrations();

}  // namespace korvela::db
