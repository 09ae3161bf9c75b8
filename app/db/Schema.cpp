/*
 * Describes the database's shape for the rest of the program: which tables sync between devices
 * and with which columns, which tables hold lines owned by a parent row, and which numbered steps
 * build the schema. The lookups scan constant tables and return pointers into them, so callers own
 * nothing and must handle null for an unknown name. The column lists and the migration steps
 * describe the same tables from two sides, so a change to a synced table's columns has to be made
 * in both.
 */
#include "Schema.h"

#include <algorithm>

namespace korvela::db {

// Each entry gives a table, its key column and its columns. The key is "id" everywhere except
// shared_settings, whose rows are identified by "key" and carry no created_at. The order is not
// parents first: expenses stands before expense_categories, although its rows carry a category_id.
const std::vector<SyncTable> SYNC_TABLES = {
    {"products",
     "id",
     {"id", "product_id", "sku", "name", "category", "variation", "size", "color", "price",
      "image_path", "memo", "sale_start_date", "sale_end_date", "is_active", "archived_at",
      "cost_method", "break_even_initial_cost", "created_at", "updated_at"}},
    {"product_cost_items",
     "id",
     {"id", "product_id", "label", "unit_amount", "sort_order", "created_at", "updated_at"}},
    {"production_batches",
     "id",
     {"id", "product_id", "batch_name", "quantity", "note", "created_at", "updated_at",
      "produced_on"}},
    {"batch_cost_items",
     "id",
     {"id", "batch_id", "label", "amount", "sort_order", "created_at", "updated_at"}},
    {"orders",
     "id",
     {"id", "order_number", "order_date", "status", "channel", "payment_method", "customer_name",
      "shipping_income", "discount", "payment_fee", "memo", "created_at", "updated_at",
      "shop_order_id", "shop_order_name"}},
    {"order_items",
     "id",
     {"id", "order_id", "product_id", "variant", "quantity", "unit_price", "created_at",
      "updated_at"}},
    {"expenses",
     "id",
     {"id", "expense_date", "amount", "category_id", "payee", "payment_method", "product_id",
      "batch_id", "is_common", "allocation_method", "allocation_ratios", "receipt_path", "memo",
      "created_at", "updated_at"}},
    {"expense_categories", "id", {"id", "name", "kind", "is_system", "created_at", "updated_at"}},
    {"inventory_entries",
     "id",
     {"id", "product_id", "entry_date", "type", "quantity", "note", "created_at", "updated_at"}},
    {"draws",
     "id",
     {"id", "draw_date", "kind", "amount", "method", "note", "created_at", "updated_at"}},
    {"shared_settings", "key", {"key", "value", "updated_at"}},
    {"journal_exports",
     "id",
     {"id", "format", "range_start", "range_end", "entry_count", "exported_at", "created_at",
      "updated_at"}},
    {"journal_written",
     "id",
     {"id", "export_id", "format", "source", "record_id", "kind", "version", "entry", "created_at",
      "updated_at"}},
};

// Matches the exact name, so "orders" finds its entry while "Orders" or "audit_log" gives null.
// The pointer stays valid because the vector is const and never reallocates.
const SyncTable* findSyncTable(std::string_view name) {
    auto it = std::find_if(SYNC_TABLES.begin(), SYNC_TABLES.end(),
                           [name](const SyncTable& t) { return t.name == name; });
    return it == SYNC_TABLES.end() ? nullptr : &*it;
}

// Looks up by the parent's name and stops at the first match, so a second entry with the same
// parent would never be returned.
const OwnedLines* ownedLinesOf(std::string_view parent) {
    for (const OwnedLines& owned : OWNED_LINES)
        if (owned.parent == parent) return &owned;
    return nullptr;
}

// The reverse question to ownedLinesOf: it compares the child's name, so a parent table gives
// false unless it is itself listed as a child.
bool isOwnedLineTable(std::string_view table) {
    return std::any_of(OWNED_LINES.begin(), OWNED_LINES.end(),
                       [table](const OwnedLines& owned) { return owned.child == table; });
}

// The copy query yields one row as soon as a single EXISTS holds, for example one order in an
// otherwise empty file, and no row when none does. Categories count only with is_system = 0, so a
// file holding nothing but system categories does not ask for a copy.
std::vector<host::Migration> schemaMigrations() {
    host::Migration initial{1, "initial schema", MIGRATION_SQL, {}, {}};
    // Version 2 discards the business rows of version 1; keep a copy of any file that has
    // some, so the owner can still get them back.
    host::Migration sync{2, "multi-device sync foundation", SYNC_MIGRATION_SQL,
                         "SELECT 1 WHERE EXISTS (SELECT 1 FROM products)"
                         " OR EXISTS (SELECT 1 FROM product_cost_items)"
                         " OR EXISTS (SELECT 1 FROM production_batches)"
                         " OR EXISTS (SELECT 1 FROM batch_cost_items)"
                         " OR EXISTS (SELECT 1 FROM orders)"
                         " OR EXISTS (SELECT 1 FROM order_items)"
                         " OR EXISTS (SELECT 1 FROM expenses)"
                         " OR EXISTS (SELECT 1 FROM inventory_entries)"
                         " OR EXISTS (SELECT 1 FROM audit_log)"
                         " OR EXISTS (SELECT 1 FROM backups)"
                         " OR EXISTS (SELECT 1 FROM expense_categories WHERE is_system = 0)",
                         "korvela-finance-pre-v2"};
    // From here on the last two fields stay empty: these steps carry neither a copy query nor a
    // name for the copy.
    host::Migration shopIdentity{3, "shop order identity", SHOP_IDENTITY_SQL, {}, {}};
    host::Migration deleteMarkers{4, "local delete markers", DELETE_MARKERS_SQL, {}, {}};
    host::Migration linesFollowParent{
        5, "lines follow their parent", LINES_FOLLOW_PARENT_SQL, {}, {}};
    host::Migration syncLog{6, "sync log", SYNC_LOG_SQL, {}, {}};
    host::Migration closedBooksLog{7, "closed books in the sync log", CLOSED_BOOKS_LOG_SQL, {}, {}};
    host::Migration journalExports{8, "journal export register", JOURNAL_EXPORTS_SQL, {}, {}};
    host::Migration datedLots{9, "dated lots", DATED_LOTS_SQL, {}, {}};
    host::Migration householdUse{10, "household use", HOUSEHOLD_USE_SQL, {}, {}};
    host::Migration journalRegister{11, "journal register by record", JOURNAL_REGISTER_SQL, {}, {}};
    // Listed in ascending version order, 1 to 11 without gaps; a further step goes at the end with
    // the next number.
    return {initial,        sync,           shopIdentity,   deleteMarkers, linesFollowParent,
            syncLog,        closedBooksLog, journalExports, datedLots,     householdUse,
            journalRegister};
}

}  // namespace korvela::db
