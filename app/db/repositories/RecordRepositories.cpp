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
                   // Filled by position, so the order must match the members of InventoryEntry. A
                   // type text that is not recognised reads as StockMovement::In.
                   entries.push_back(
                       {toInteger(f("id")), toInteger(f("product_id")), toText(f("entry_date")),
                        stockMovementFromText(toText(f("type"))).value_or(StockMovement::In),
                        toInteger(f("quantity")), toText(f("note")), toText(f("created_at")),
                        toText(f("updated_at"))});
               });
    return entries;
}

// The type is not among the values given to the gate; it is an enum and is stored through
// storedText, the form listInventoryEntries reads back.
RecordId createInventoryEntry(Db& db, const InventoryEntryInput& in) {
    requireSoundRecord("inventory_entries",
                       {{"product_id", in.productId},
                        {"entry_date", in.entryDate},
                        {"quantity", in.quantity},
                        {"note", in.note}},
                       recordTableLabel("inventory_entries"));
    // Drawn before the INSERT, so the new id can be returned without asking the database for it.
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    db.writeTransaction([&] {
        // Asked inside the write transaction and ahead of the INSERT, so that the answer about the
        // day and the write it allows belong together.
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
        // Only the id is known here, so the entry's day is read from its row, which must happen
        // before the DELETE.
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
                   // Kind and method are passed on as the stored text, without a mapping to an
                   // enum or a fallback for unknown values.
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

// The gate judges the patched fields before the transaction starts; the days are judged within it,
// because one of them has to be read from the stored row.
void updateDraw(Db& db, RecordId id, const DrawPatch& p) {
    PatchUpdate update;
    update.add("draw_date", p.drawDate);
    update.add("kind", p.kind);
    update.add("amount", p.amount);
    update.add("method", p.method);
    update.add("note", p.note);
    requireSoundRecord("draws", update.fields(), recordTableLabel("draws"));
    db.writeTransaction([&] {
        // Stays empty when the patch carries no day, and then the stored day is the only actual
        // day in the question below.
        const std::string moved = p.drawDate.value().value_or(std::string());
        // A draw moved from 31 March to 1 April leaves one day and enters another, so both must be
        // open. This comes before the update, after which storedDay would return the new day.
        requireOpen(db, {storedDay(db, "draws", id), moved});
        update.run(db, "draws", id);
    });
}

void deleteDraw(Db& db, RecordId id) {
    db.writeTransaction([&] {
        // The day is taken from the row while it still exists, as in deleteInventoryEntry.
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

// Takes back an export along with its lines, the lines first because they refer to it by
// export_id. What stands for a record is worked out from the lines that remain: if export 1 added
// a record and export 2 deleted it, removing export 2 makes the add stand again.
void deleteJournalExport(Db& db, RecordId id) {
    db.writeTransaction([&] {
        db.exec("DELETE FROM journal_written WHERE export_id = ?", Json::array({id}));
        db.exec("DELETE FROM journal_exports WHERE id = ?", Json::array({id}));
    });
}

namespace {

// Each line becomes a pair of account and amount, so a side with two lines reads
// [["A",1200],["B",300]]. readSide accepts exactly this shape.
Json sideText(const std::vector<domain::JournalLine>& side) {
    Json lines = Json::array();
    for (const domain::JournalLine& l : side) lines.push_back(Json::array({l.account, l.amount}));
    return lines;
}

bool readSide(const Json& lines, std::vector<domain::JournalLine>& side) {
    if (!lines.is_array()) return false;
    for (const Json& l : lines) {
        // The order of the tests matters: l[0] and l[1] are looked at only once the value is known
        // to be an array of two.
        if (!l.is_array() || l.size() != 2 || !l[0].is_string() || !l[1].is_number_integer())
            return false;
        side.push_back({l[0].get<std::string>(), l[1].get<Yen>()});
    }
    return true;
}

}  // namespace

// Text form of an entry for the entry column of journal_written. The keys and value types are a
// contract with journalEntryFromText, which has to read rows stored earlier, so a renamed key
// would make those rows unreadable. The source is written by its key, not its enum number.
std::string journalEntryText(const domain::JournalEntry& e) {
    return Json::object({{"date", e.date},
                         {"source", std::string(domain::journalSourceKey(e.source))},
                         {"record", e.recordId},
                         {"number", e.number},
                         {"partner", e.partner},
                         {"memo", e.memo},
                         {"debit", sideText(e.debit)},
                         {"credit", sideText(e.credit)},
                         {"settlement", e.settlement},
                         {"onDebit", e.settlementOnDebit},
                         {"method", e.method}})
        .dump();
}

// Inverse of journalEntryText. Text that does not fit gives nullopt instead of an exception, and
// no half-read entry gets out.
std::optional<domain::JournalEntry> journalEntryFromText(const std::string& text) {
    // With exceptions turned off, broken text yields a discarded value, which is not an object and
    // so is caught by the next check.
    const Json j = Json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    domain::JournalEntry e;
    // Returns false for a missing key and for a value that is not text, leaving `out` as it was.
    const auto str = [&](const char* key, std::string& out) {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    std::string source;
    if (!str("date", e.date) || !str("source", source) || !str("number", e.number) ||
        !str("partner", e.partner) || !str("memo", e.memo) || !str("settlement", e.settlement))
        return std::nullopt;
    const auto kind = domain::journalSourceOfKey(source);
    // value() gives null for a missing key, so absence and a wrong type fail the same test. This
    // must come before the operator[] reads below, which on a const object need the key to exist.
    if (!kind || !j.value("record", Json()).is_number_integer() ||
        !j.value("onDebit", Json()).is_boolean())
        return std::nullopt;
    e.source = *kind;
    e.recordId = j["record"].get<RecordId>();
    e.settlementOnDebit = j["onDebit"].get<bool>();
    // The one key that may be missing: an entry without it is still accepted and keeps the default
    // method.
    if (const auto method = j.find("method"); method != j.end() && method->is_string())
        e.method = method->get<std::string>();
    if (!readSide(j.value("debit", Json()), e.debit) ||
        !readSide(j.value("credit", Json()), e.credit))
        return std::nullopt;
    return e;
}

// Tells in which formats a record currently stands exported, and when. Rows come newest first, so
// the first row of each format decides and later ones are ignored.
std::vector<std::pair<std::string, std::string>> journalWrittenOf(Db& db,
                                                                  domain::JournalSource source,
                                                                  RecordId id) {
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> seen;
    forEachRow(db,
               "SELECT w.format, w.kind, e.exported_at FROM journal_written w"
               " JOIN journal_exports e ON e.id = w.export_id"
               " WHERE w.source = ? AND w.record_id = ? ORDER BY w.created_at DESC, w.id DESC",
               Json::array({std::string(domain::journalSourceKey(source)), id}), [&](auto f) {
                   std::string format = toText(f("format"));
                   const std::string kind = toText(f("kind"));
                   std::string at = toText(f("exported_at"));
                   // The format is marked as seen before the kind is looked at. With a newest row
                   // "delete" and an older "add" in one format, the delete marks it and returns,
                   // and the add is then skipped as already seen, so the format is not reported.
                   if (!seen.insert(format).second || kind == "delete") return;
                   out.emplace_back(std::move(format), std::move(at));
               });
    return out;
}

// Builds the standing state of each record in one format. Rows go oldest to newest and overwrite
// each other, the reverse of journalWrittenOf, where the first row wins. Records are keyed by
// source and id together, so equal ids from two sources stay apart.
JournalWrittenBook journalWritten(Db& db, const std::string& format) {
    JournalWrittenBook book;
    // Oldest first: the latest line of a record is what stands.
    forEachRow(db,
               "SELECT export_id, source, record_id, kind, version, entry FROM journal_written"
               " WHERE format = ? ORDER BY created_at, id",
               Json::array({format}), [&](auto f) {
                   // Read in the order selected.
                   book.exportsWithLines.insert(toInteger(f("export_id")));
                   const auto source = domain::journalSourceOfKey(toText(f("source")));
                   const RecordId record = toInteger(f("record_id"));
                   std::string kind = toText(f("kind"));
                   std::string version = toText(f("version"));
                   const auto entry = journalEntryFromText(toText(f("entry")));
                   // A row with an unknown source or an unreadable entry leaves the record as
                   // earlier rows made it, but its export has already been counted in
                   // exportsWithLines.
                   if (!source || !entry) return;
                   domain::WrittenRecord& w = book.records[{*source, record}];
                   w.kind = std::move(kind);
                   w.version = std::move(version);
                   w.entry = *entry;
                   // Counts over the whole history and is not reset by a delete: the kinds add,
                   // delete, add end with kind "add" and adds 2.
                   if (w.kind == "add") ++w.adds;
               });
    return book;
}

// Writes one export and its lines. `lines` go under the new export, while each adopted line goes
// under the export id it is paired with; all of them take the format of `in`.
RecordId recordJournalExport(
    Db& db, const JournalExportInput& in, const std::vector<domain::JournalPlan::Line>& lines,
    const std::vector<std::pair<RecordId, domain::JournalPlan::Line>>& adopted) {
    requireSoundRecord("journal_exports",
                       {{"format", in.format},
                        {"range_start", in.rangeStart},
                        {"range_end", in.rangeEnd},
                        {"entry_count", in.entryCount}},
                       recordTableLabel("journal_exports"));
    // Later than every line kept so far, so that this export's lines stand over theirs even
    // where the clock has not moved on.
    std::string now = db.nowIso();
    // MAX over an empty table still returns one row, holding NULL, so the is_string test below
    // fails and the clock's time is used as it is.
    const Json latest = db.select("SELECT MAX(created_at) AS t FROM journal_written");
    // The times are compared as text, which relies on a layout that sorts in time order. If the
    // latest line is at 10:00:00.500 and the clock says the same or earlier, `now` becomes
    // 10:00:00.501.
    if (!latest.empty() && latest[0]["t"].is_string() && latest[0]["t"].get<std::string>() >= now)
        now = isoTimestamp(
            domain::TimePoint(std::chrono::milliseconds(parseTimestampMs(latest[0]["t"]) + 1)));
    const RecordId id = db.newRecordId();
    std::vector<SqlStatement> statements{
        {"INSERT INTO journal_exports (id, format, range_start, range_end, entry_count,"
         " exported_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         Json::array({id, in.format, in.rangeStart, in.rangeEnd, in.entryCount, now, now, now})}};
    // Queues one line with its full entry as text, so journalWritten can later rebuild what was
    // exported without the record itself. All lines of one call share created_at, which leaves
    // their id to order them.
    const auto add = [&](RecordId exportId, const domain::JournalPlan::Line& line) {
        statements.push_back(
            {"INSERT INTO journal_written (id, export_id, format, source, record_id, kind,"
             " version, entry, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             Json::array({db.newRecordId(), exportId, in.format,
                          std::string(domain::journalSourceKey(line.source)), line.recordId,
                          line.kind, line.version, journalEntryText(line.entry), now, now})});
    };
    for (const auto& [exportId, line] : adopted) add(exportId, line);
    for (const domain::JournalPlan::Line& line : lines) add(id, line);
    // The export and all its lines are written in one transaction, so an export is not registered
    // with only part of its lines.
    db.writeTransaction([&] { db.execInTransaction(statements); });
    return id;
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

// Unlike the other creates here, the id is assigned by the database and returned from
// lastInsertId. An empty createdAt takes the current time; a given one is stored as it is.
std::int64_t insertBackupRecord(Db& db, const BackupRecordInput& in) {
    return db
        .exec(
            "INSERT INTO backups (file_name, file_path, kind, size, created_at) VALUES (?, ?, ?, "
            "?, ?)",
            Json::array({in.fileName, in.filePath, in.kind, in.size,
                         in.createdAt.empty() ? db.nowIso() : in.createdAt}))
        .lastInsertId;
}

// Removes only the register row; the file at file_path is not touched here.
void deleteBackupRecord(Db& db, std::int64_t id) {
    db.exec("DELETE FROM backups WHERE id = ?", Json::array({id}));
}

}  // namespace korvela::db
