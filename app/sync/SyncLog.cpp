/*
 * Keeps the sync log in the sync_log table and can bring the losing version of a conflict back as
 * a new record. An entry stores the kept and the lost version as JSON text, and entryFrom turns
 * them back into values for the list and for the restore. storedVersion reads a row together with
 * its owned lines under LINES_KEY, the same shape restoreLostVersion expects of an order. A
 * restore writes the new record's id into the entry, which rules out a second restore.
 */
#include "SyncLog.h"

#include <stdexcept>

#include "ClosedBooks.h"
#include "Database.h"
#include "Format.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "Schema.h"
#include "StoredText.h"

namespace korvela::sync {

namespace {

// Missing and null members give an empty text, and other types their JSON form, so a number 12
// becomes "12".
std::string text(const Json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string yen(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? domain::formatYen(it->get<double>()) : "";
}

// Empty or unreadable text becomes null instead of an exception, so one damaged entry does not
// keep the whole log from being listed. canRestoreLostVersion then refuses it, as null is not an
// object.
Json parsedOrNull(const Json& field) {
    if (!field.is_string() || field.get<std::string>().empty()) return Json();
    try {
        return Json::parse(field.get<std::string>());
    } catch (const std::exception&) {
        return Json();
    }
}

// The row must hold each column read here, so the SELECTs in listSyncLog and restoreLostVersion
// have to change together with this function.
SyncLogEntry entryFrom(const Json& row) {
    SyncLogEntry e;
    e.id = row["id"].get<std::int64_t>();
    e.at = row["at"].get<std::string>();
    e.kind = row["kind"].get<std::string>();
    e.entityTable = row["entity_table"].get<std::string>();
    e.entityId = row["entity_id"].get<std::string>();
    e.title = row["title"].get<std::string>();
    e.detail = row["detail"].get<std::string>();
    e.kept = parsedOrNull(row["kept"]);
    e.lost = parsedOrNull(row["lost"]);
    e.read = row["is_read"].get<std::int64_t>() != 0;
    e.restoredId = row["restored_id"].get<std::string>();
    return e;
}

}  // namespace

// A null version is stored as an empty text, which parsedOrNull reads back as null. is_read and
// restored_id are not given and take the table's defaults.
void appendSyncLog(db::Db& db, const SyncLogEntry& entry) {
    db.exec(
        "INSERT INTO sync_log (at, kind, entity_table, entity_id, title, detail, kept, lost)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        Json::array({db.nowIso(), entry.kind, entry.entityTable, entry.entityId, entry.title,
                     entry.detail, entry.kept.is_null() ? "" : entry.kept.dump(),
                     entry.lost.is_null() ? "" : entry.lost.dump()}));
}

// Newest first by id, so entries with the same time still have a fixed order.
std::vector<SyncLogEntry> listSyncLog(db::Db& db, int limit) {
    std::vector<SyncLogEntry> entries;
    for (const Json& row : db.select("SELECT id, at, kind, entity_table, entity_id, title, detail,"
                                     " kept, lost, is_read, restored_id FROM sync_log"
                                     " ORDER BY id DESC LIMIT ?",
                                     Json::array({limit})))
        entries.push_back(entryFrom(row));
    return entries;
}

std::int64_t countUnreadSyncLog(db::Db& db) {
    return db.select("SELECT COUNT(*) AS n FROM sync_log WHERE is_read = 0")[0]["n"]
        .get<std::int64_t>();
}

std::int64_t countUnreadSyncFailures(db::Db& db) {
    return db
        .select("SELECT COUNT(*) AS n FROM sync_log WHERE is_read = 0 AND kind = 'failed'")[0]["n"]
        .get<std::int64_t>();
}

void markSyncLogRead(db::Db& db) {
    db.exec("UPDATE sync_log SET is_read = 1 WHERE is_read = 0");
}

// Builds the title from the row as given, without the database. Without an object only the table
// name is left; a table with no wording of its own gives its name and id.
std::string recordTitle(const std::string& table, const Json& row) {
    if (!row.is_object()) return table;
    if (table == "orders") return "注文 " + text(row, "order_number");
    if (table == "expenses")
        return "経費 " + text(row, "expense_date") + " " + yen(row, "amount") +
               (text(row, "payee").empty() ? "" : " " + text(row, "payee"));
    if (table == "products") return "商品 " + text(row, "name");
    if (table == "expense_categories") return "経費の分類 " + text(row, "name");
    if (table == "production_batches") return "ロット " + text(row, "batch_name");
    if (table == "inventory_entries")
        return "在庫の記録 " + text(row, "entry_date") + " " + text(row, "quantity") + "個";
    if (table == "draws") return "ねん出 " + text(row, "draw_date") + " " + yen(row, "amount");
    if (table == "shared_settings") return "設定 " + text(row, "key");
    if (table == "journal_exports")
        return "仕訳の書き出し " + text(row, "range_start") + "〜" + text(row, "range_end");
    return table + " " + text(row, "id");
}

// Gives null for an unknown table or a missing row. The table name becomes part of the SQL text,
// since names cannot be bound, but only after findSyncTable has found it.
Json storedVersion(db::Db& db, const std::string& table, const std::string& id) {
    const db::SyncTable* t = db::findSyncTable(table);
    if (!t) return Json();
    std::string columns;
    for (std::string_view c : t->columns) columns += (columns.empty() ? "" : ", ") + std::string(c);
    const Json rows =
        db.select("SELECT " + columns + " FROM " + table + " WHERE " + std::string(t->key) + " = ?",
                  Json::array({t->key == "id" ? Json(std::stoll(id)) : Json(id)}));
    if (rows.empty()) return Json();
    Json row = rows[0];
    // Lines are stored in a table of their own, so they are attached here; without them a version
    // of the record would be incomplete. Ordering by id gives the same sequence on each read.
    if (const db::OwnedLines* owned = db::ownedLinesOf(table)) {
        const db::SyncTable& child = *db::findSyncTable(owned->child);
        std::string childColumns;
        for (std::string_view c : child.columns)
            childColumns += (childColumns.empty() ? "" : ", ") + std::string(c);
        row[db::LINES_KEY] =
            db.select("SELECT " + childColumns + " FROM " + std::string(owned->child) + " WHERE " +
                          std::string(owned->parentColumn) + " = ? ORDER BY id",
                      Json::array({row["id"]}));
    }
    return row;
}

// Only a conflict entry with a readable lost version that was not restored before qualifies, and
// only for the two tables restoreLostVersion can rebuild.
bool canRestoreLostVersion(const SyncLogEntry& entry) {
    return entry.kind == "conflict" && entry.lost.is_object() && entry.restoredId.empty() &&
           (entry.entityTable == "orders" || entry.entityTable == "expenses");
}

std::int64_t restoreLostVersion(db::Db& db, std::int64_t entryId) {
    // The test for an earlier restore, the new record and the mark on the entry belong in one
    // write transaction, so that an entry does not bring back two records.
    return db.writeTransaction([&]() -> std::int64_t {
        const Json rows = db.select(
            "SELECT id, at, kind, entity_table, entity_id, title, detail, kept, lost, is_read,"
            " restored_id FROM sync_log WHERE id = ?",
            Json::array({entryId}));
        if (rows.empty()) throw std::runtime_error("同期ログの記録が見つかりません");
        const SyncLogEntry entry = entryFrom(rows[0]);
        if (!canRestoreLostVersion(entry))
            throw std::runtime_error("この記録は戻せません（戻し済みか、戻せない種類です）");
        const Json& lost = entry.lost;
        // Judged as a form would judge it, before any of it is read into a record.
        const std::string where = entry.title;
        db::requireSoundRecord(entry.entityTable, lost, where);
        if (entry.entityTable == "orders") {
            const Json lines = lost.value(db::LINES_KEY, Json::array());
            if (!lines.is_array()) throw db::RecordRefused(where + ": 明細が配列ではありません");
            for (std::size_t i = 0; i < lines.size(); ++i)
                db::requireSoundRecord("order_items", lines[i],
                                       where + " の明細" + std::to_string(i + 1));
        }
        std::int64_t id = 0;
        if (entry.entityTable == "orders") {
            OrderInput in;
            in.orderDate = text(lost, "order_date");
            // A status text that is not recognised falls back to Paid.
            in.status = db::orderStatusFromText(text(lost, "status")).value_or(OrderStatus::Paid);
            in.channel = text(lost, "channel");
            in.paymentMethod = text(lost, "payment_method");
            in.customerName = text(lost, "customer_name");
            in.shippingIncome = lost.value("shipping_income", Yen(0));
            in.discount = lost.value("discount", Yen(0));
            in.paymentFee = lost.value("payment_fee", Yen(0));
            in.memo = text(lost, "memo");
            // The defaults stand in for members absent from the line, such as a quantity of 1.
            for (const Json& line : lost.value(db::LINES_KEY, Json::array()))
                in.items.push_back({line.value("product_id", RecordId(0)), text(line, "variant"),
                                    line.value("quantity", std::int64_t(1)),
                                    line.value("unit_price", Yen(0))});
            // The lost version becomes a new order with the next free number, not its old one, and
            // the version that won stays unchanged.
            id = db::createOrderWithNextNumber(db, in).id;
        } else {
            const db::SyncTable& table = *db::findSyncTable("expenses");
            // Asked before anything is written: an expense dated in closed books must not be added
            // to them.
            db::requireOpen(db, {text(lost, "expense_date")});
            Json row = lost;
            id = db.newRecordId();
            // A new id keeps the insert from colliding with the version that won, and both times
            // are those of the restore, not of the lost version.
            row["id"] = id;
            row["created_at"] = row["updated_at"] = db.nowIso();
            std::string columns, marks;
            Json values = Json::array();
            for (std::string_view c : table.columns) {
                // Columns the lost version lacks are left out of the statement, so the table's
                // defaults fill them. Names, marks and values grow together: two columns give "?,
                // ?" and two values.
                if (!row.contains(std::string(c))) continue;
                columns += (columns.empty() ? "" : ", ") + std::string(c);
                marks += marks.empty() ? "?" : ", ?";
                values.push_back(row[std::string(c)]);
            }
            db.exec("INSERT INTO expenses (" + columns + ") VALUES (" + marks + ")", values);
        }
        // From here on canRestoreLostVersion is false for this entry, as restoredId is no longer
        // empty.
        db.exec("UPDATE sync_log SET restored_id = ? WHERE id = ?",
                Json::array({std::to_string(id), entryId}));
        return id;
    });
}

}  // namespace korvela::sync
