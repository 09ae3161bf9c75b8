// Stock entries, owner draws and the backup register.
#include "Coerce.h"
#include "Database.h"
#include "Repositories.h"
#include "RowMapping.h"
#include "StoredText.h"

namespace korvela::db {

std::vector<InventoryEntry> listInventoryEntries(Db& db) {
    std::vector<InventoryEntry> entries;
    for (const Json& row :
         db.select("SELECT * FROM inventory_entries ORDER BY entry_date DESC, id DESC")) {
        entries.push_back(
            {toInteger(col(row, "id")), toInteger(col(row, "product_id")),
             toText(col(row, "entry_date")),
             stockMovementFromText(toText(col(row, "type"))).value_or(StockMovement::In),
             toInteger(col(row, "quantity")), toText(col(row, "note")),
             toText(col(row, "created_at")), toText(col(row, "updated_at"))});
    }
    return entries;
}

RecordId createInventoryEntry(Db& db, const InventoryEntryInput& in) {
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    db.exec(
        "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity, note, "
        "created_at,"
        " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        Json::array({id, in.productId, in.entryDate, std::string(storedText(in.type)), in.quantity,
                     in.note, now, now}));
    return id;
}

void deleteInventoryEntry(Db& db, RecordId id) {
    db.exec("DELETE FROM inventory_entries WHERE id = ?", Json::array({id}));
}

std::vector<Draw> listDraws(Db& db) {
    std::vector<Draw> draws;
    for (const Json& row : db.select("SELECT * FROM draws ORDER BY draw_date DESC, id DESC")) {
        draws.push_back({toInteger(col(row, "id")), toText(col(row, "draw_date")),
                         toText(col(row, "kind")), toInteger(col(row, "amount")),
                         toText(col(row, "method")), toText(col(row, "note")),
                         toText(col(row, "created_at")), toText(col(row, "updated_at"))});
    }
    return draws;
}

RecordId createDraw(Db& db, const DrawInput& in) {
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    db.exec(
        "INSERT INTO draws (id, draw_date, kind, amount, method, note, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        Json::array({id, in.drawDate, in.kind, in.amount, in.method, in.note, now, now}));
    return id;
}

void updateDraw(Db& db, RecordId id, const DrawPatch& p) {
    PatchUpdate update;
    update.add("draw_date", p.drawDate);
    update.add("kind", p.kind);
    update.add("amount", p.amount);
    update.add("method", p.method);
    update.add("note", p.note);
    update.run(db, "draws", id);
}

void deleteDraw(Db& db, RecordId id) {
    db.exec("DELETE FROM draws WHERE id = ?", Json::array({id}));
}

std::vector<BackupRecord> listBackups(Db& db) {
    std::vector<BackupRecord> backups;
    for (const Json& row : db.select("SELECT * FROM backups ORDER BY created_at DESC")) {
        backups.push_back({toInteger(col(row, "id")), toText(col(row, "file_name")),
                           toText(col(row, "file_path")), toText(col(row, "kind")),
                           toInteger(col(row, "size")), toText(col(row, "created_at"))});
    }
    return backups;
}

std::int64_t insertBackupRecord(Db& db, const BackupRecordInput& in) {
    return db
        .exec(
            "INSERT INTO backups (file_name, file_path, kind, size, created_at) VALUES (?, ?, ?, "
            "?, ?)",
            Json::array({in.fileName, in.filePath, in.kind, in.size, db.nowIso()}))
        .lastInsertId;
}

void deleteBackupRecord(Db& db, std::int64_t id) {
    db.exec("DELETE FROM backups WHERE id = ?", Json::array({id}));
}

}  // namespace korvela::db
