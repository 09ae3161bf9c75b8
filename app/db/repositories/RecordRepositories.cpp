// Stock entries, owner draws and the backup register.
#include "ClosedBooks.h"
#include "Coerce.h"
#include "Database.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "RowMapping.h"
#include "StoredText.h"

namespace korvela::db {

std::vector<InventoryEntry> listInventoryEntries(Db& db) {
    std::vector<InventoryEntry> entries;
    forEachRow(db,
               "SELECT id, product_id, entry_date, type, quantity, note, created_at, updated_at "
               "FROM inventory_entries ORDER BY entry_date DESC, id DESC",
               [&](auto f) {
                   entries.push_back(
                       {toInteger(f("id")), toInteger(f("product_id")), toText(f("entry_date")),
                        stockMovementFromText(toText(f("type"))).value_or(StockMovement::In),
                        toInteger(f("quantity")), toText(f("note")), toText(f("created_at")),
                        toText(f("updated_at"))});
               });
    return entries;
}

RecordId createInventoryEntry(Db& db, const InventoryEntryInput& in) {
    requireSoundRecord("inventory_entries",
                       {{"product_id", in.productId},
                        {"entry_date", in.entryDate},
                        {"quantity", in.quantity},
                        {"note", in.note}},
                       recordTableLabel("inventory_entries"));
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    db.writeTransaction([&] {
        requireOpen(db, {in.entryDate});
        db.exec(
            "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity, note, "
            "created_at,"
            " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            Json::array({id, in.productId, in.entryDate, std::string(storedText(in.type)),
                         in.quantity, in.note, now, now}));
    });
    return id;
}

void deleteInventoryEntry(Db& db, RecordId id) {
    db.writeTransaction([&] {
        requireOpen(db, {storedDay(db, "inventory_entries", id)});
        db.exec("DELETE FROM inventory_entries WHERE id = ?", Json::array({id}));
    });
}

std::vector<Draw> listDraws(Db& db) {
    std::vector<Draw> draws;
    forEachRow(db,
               "SELECT id, draw_date, kind, amount, method, note, created_at, updated_at FROM "
               "draws ORDER BY draw_date DESC, id DESC",
               [&](auto f) {
                   draws.push_back({toInteger(f("id")), toText(f("draw_date")), toText(f("kind")),
                                    toInteger(f("amount")), toText(f("method")), toText(f("note")),
                                    toText(f("created_at")), toText(f("updated_at"))});
               });
    return draws;
}

RecordId createDraw(Db& db, const DrawInput& in) {
    requireSoundRecord("draws",
                       {{"draw_date", in.drawDate},
                        {"kind", in.kind},
                        {"amount", in.amount},
                        {"method", in.method},
                        {"note", in.note}},
                       recordTableLabel("draws"));
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    db.writeTransaction([&] {
        requireOpen(db, {in.drawDate});
        db.exec(
            "INSERT INTO draws (id, draw_date, kind, amount, method, note, created_at, updated_at)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            Json::array({id, in.drawDate, in.kind, in.amount, in.method, in.note, now, now}));
    });
    return id;
}

void updateDraw(Db& db, RecordId id, const DrawPatch& p) {
    PatchUpdate update;
    update.add("draw_date", p.drawDate);
    update.add("kind", p.kind);
    update.add("amount", p.amount);
    update.add("method", p.method);
    update.add("note", p.note);
    requireSoundRecord("draws", update.fields(), recordTableLabel("draws"));
    db.writeTransaction([&] {
        const std::string moved = p.drawDate.value().value_or(std::string());
        requireOpen(db, {storedDay(db, "draws", id), moved});
        update.run(db, "draws", id);
    });
}

void deleteDraw(Db& db, RecordId id) {
    db.writeTransaction([&] {
        requireOpen(db, {storedDay(db, "draws", id)});
        db.exec("DELETE FROM draws WHERE id = ?", Json::array({id}));
    });
}

std::vector<JournalExport> listJournalExports(Db& db) {
    std::vector<JournalExport> rows;
    forEachRow(db,
               "SELECT id, format, range_start, range_end, entry_count, exported_at, created_at,"
               " updated_at FROM journal_exports ORDER BY exported_at DESC, id DESC",
               [&](auto f) {
                   rows.push_back({toInteger(f("id")), toText(f("format")),
                                   toText(f("range_start")), toText(f("range_end")),
                                   toInteger(f("entry_count")), toText(f("exported_at")),
                                   toText(f("created_at")), toText(f("updated_at"))});
               });
    return rows;
}

std::vector<RecordId> createJournalExports(Db& db, const std::vector<JournalExportInput>& inputs) {
    for (const JournalExportInput& in : inputs)
        requireSoundRecord("journal_exports",
                           {{"format", in.format},
                            {"range_start", in.rangeStart},
                            {"range_end", in.rangeEnd},
                            {"entry_count", in.entryCount}},
                           recordTableLabel("journal_exports"));
    std::vector<RecordId> ids;
    const std::string now = db.nowIso();
    db.writeTransaction([&] {
        for (const JournalExportInput& in : inputs) {
            const RecordId id = db.newRecordId();
            db.exec(
                "INSERT INTO journal_exports (id, format, range_start, range_end, entry_count,"
                " exported_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                Json::array(
                    {id, in.format, in.rangeStart, in.rangeEnd, in.entryCount, now, now, now}));
            ids.push_back(id);
        }
    });
    return ids;
}

void deleteJournalExport(Db& db, RecordId id) {
    db.exec("DELETE FROM journal_exports WHERE id = ?", Json::array({id}));
}

std::vector<BackupRecord> listBackups(Db& db) {
    std::vector<BackupRecord> backups;
    forEachRow(
        db,
        // Records of one millisecond by their order of making: pruning must keep the newest.
        "SELECT id, file_name, file_path, kind, size, created_at FROM backups ORDER BY created_at "
        "DESC, id DESC",
        [&](auto f) {
            backups.push_back({toInteger(f("id")), toText(f("file_name")), toText(f("file_path")),
                               toText(f("kind")), toInteger(f("size")), toText(f("created_at"))});
        });
    return backups;
}

std::int64_t insertBackupRecord(Db& db, const BackupRecordInput& in) {
    return db
        .exec(
            "INSERT INTO backups (file_name, file_path, kind, size, created_at) VALUES (?, ?, ?, "
            "?, ?)",
            Json::array({in.fileName, in.filePath, in.kind, in.size,
                         in.createdAt.empty() ? db.nowIso() : in.createdAt}))
        .lastInsertId;
}

void deleteBackupRecord(Db& db, std::int64_t id) {
    db.exec("DELETE FROM backups WHERE id = ?", Json::array({id}));
}

}  // namespace korvela::db
