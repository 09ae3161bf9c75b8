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
// Schema version 5: an order's lines and a product's or lot's cost items travel with it.
extern const std::string_view LINES_FOLLOW_PARENT_SQL;
// Schema version 6: this device's log of sync clashes and failures, and merged records' ids.
extern const std::string_view SYNC_LOG_SQL;
extern const std::string_view CLOSED_BOOKS_LOG_SQL;
// Schema version 8: the register of journal exports for bookkeeping products (synced).
extern const std::string_view JOURNAL_EXPORTS_SQL;
// Schema version 9: each lot's production or purchase day.
extern const std::string_view DATED_LOTS_SQL;
// Schema version 10: goods taken for own use or given away, a kind of stock movement.
extern const std::string_view HOUSEHOLD_USE_SQL;
// Schema version 11: what each journal export wrote, record by record (synced).
extern const std::string_view JOURNAL_REGISTER_SQL;

// A table whose rows belong to a parent row: they travel inside the parent's change, under
// LINES_KEY, and follow whichever version of the parent wins.
struct OwnedLines {
    std::string_view parent;
    std::string_view child;
    std::string_view parentColumn;  // the child's column holding the parent's id
};
inline constexpr std::array<OwnedLines, 3> OWNED_LINES = {{
    {"orders", "order_items", "order_id"},
    {"products", "product_cost_items", "product_id"},
    {"production_batches", "batch_cost_items", "batch_id"},
}};
inline constexpr char LINES_KEY[] = "lines";
// The lines a parent table carries; null for a table without them.
const OwnedLines* ownedLinesOf(std::string_view parent);
// A table whose rows travel inside their parent's change.
bool isOwnedLineTable(std::string_view table);
// Set in a child's own change: the parent's change carries it, and devices that read
// LINES_KEY skip this one (it is still sent for devices of earlier versions).
inline constexpr char VIA_PARENT_KEY[] = "via_parent";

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
