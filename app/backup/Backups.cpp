/*
 * Writes copies of the live database, as SQLite files or JSON text, into one folder and keeps a
 * record of each in the database itself, so file and record have to move together. Each create
 * function picks a free stamped name, writes the file, reads its size and only then inserts the
 * record. Restoring and checking hand a file to the same host call with the same table lists, and
 * a refusal is thrown as Japanese text. The closing day is read before a restore and written back
 * after it, because the file brings its own. The file also brings its own backup history, which
 * recordBackupsOnDisk matches with the folder again.
 */
#include "Backups.h"

#include <QString>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "ClosedBooks.h"
#include "Database.h"
#include "FileModule.h"
#include "Format.h"
#include "JsonBackup.h"
#include "RecordGate.h"
#include "Records.h"
#include "Repositories.h"

namespace korvela::backup {

namespace {

// Marks the files this code may adopt or clean up: recordBackupsOnDisk skips names without it, so
// changing it would leave earlier backups out of the history.
constexpr char PREFIX[] = "korvela-finance-";
constexpr char PRE_RESTORE[] = "before-restore-";

// The tables every database of this application has had since its first version.
const std::vector<std::string> BOOK_TABLES = {
    "settings",           "expense_categories", "products",  "product_cost_items",
    "production_batches", "batch_cost_items",   "orders",    "order_items",
    "expenses",           "inventory_entries",  "audit_log", "backups"};

// Every table whose rows the record gate judges, where a file has them.
const std::vector<std::string> JUDGED_TABLES = {
    "settings",           "expense_categories", "products", "product_cost_items",
    "production_batches", "batch_cost_items",   "orders",   "order_items",
    "expenses",           "inventory_entries",  "draws",    "shared_settings",
    "journal_exports",    "journal_written"};

// fileStat reports by throwing, so an exception is the answer "no file" here and goes no further.
bool fileExists(host::FileModule& files, const std::string& path) {
    try {
        files.fileStat(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A size that cannot be read becomes 0 rather than an error, so a backup already written still
// gets its record.
std::int64_t sizeOf(host::FileModule& files, const std::string& path) {
    try {
        return files.fileStat(path).size;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

std::string backupStamp(const db::Db& db) {
    using namespace std::chrono;
    // The clock is read once, so that the offset, the date and the time all belong to the same
    // instant. With an offset of nine hours, 2026-11-30 15:30:00 UTC becomes 2026-12-01 00:30:00
    // and the stamp 20261201-003000.
    const auto now = db.clock().now();
    const auto local = now + db.clock().utcOffset(now);
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss time{floor<seconds>(local - day)};
    char text[32];
    // Fixed widths with leading zeros keep names of the same kind in time order when sorted as
    // text.
    std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

std::string ensureBackupsDir(db::Db& db, host::FileModule& files) {
    const std::string dir = files.joinPath({db.getAppDataDir(), "backups"});
    files.makeDir(dir, true);
    return dir;
}

std::string freeBackupPath(host::FileModule& files, const std::string& dir, const std::string& base,
                           const std::string& extension) {
    std::string path = files.joinPath({dir, base + extension});
    // Counting starts at 2 because the plain name was the first try: with x.db and x-2.db taken,
    // the result is x-3.db. The name is not reserved, so the file has to be written before another
    // name is asked for.
    for (int n = 2; fileExists(files, path); ++n)
        path = files.joinPath({dir, base + "-" + std::to_string(n) + extension});
    return path;
}

std::string fileNameOf(const std::string& path) {
    // Only the text of the path is used, so this also works for a file that is gone.
    return std::filesystem::path(path).filename().string();
}

// The copy comes first: when it throws, nothing has been recorded or pruned. Should a later step
// fail, the file stays without a record until recordBackupsOnDisk finds it.
WrittenBackup createDbBackup(db::Db& db, host::FileModule& files) {
    const std::string dir = ensureBackupsDir(db, files);
    const std::string target = freeBackupPath(files, dir, PREFIX + backupStamp(db), ".db");
    // Written by SQLite from a consistent read of the live database: copying the file from
    // outside would drop this process's locks on it when the copy closes the file.
    db.backupTo(target);
    const std::int64_t size = sizeOf(files, target);
    const Settings settings = db::getSettings(db);
    db::insertBackupRecord(db, {fileNameOf(target), target, "db", size});
    // Runs after the insert, so the new backup counts towards the retention.
    pruneBackups(db, files, settings.backupRetention);
    return {target, size};
}

WrittenBackup createPreRestoreBackup(db::Db& db, host::FileModule& files) {
    const std::string dir = ensureBackupsDir(db, files);
    // The marker in the name is what isPreRestoreBackup looks for later, as in
    // korvela-finance-before-restore-20261201-090507.db; the record itself has kind "db" like an
    // ordinary copy.
    const std::string target =
        freeBackupPath(files, dir, std::string(PREFIX) + PRE_RESTORE + backupStamp(db), ".db");
    db.backupTo(target);
    const std::int64_t size = sizeOf(files, target);
    // Not pruned: the books it keeps are the ones the restore is about to replace.
    db::insertBackupRecord(db, {fileNameOf(target), target, "db", size});
    return {target, size};
}

WrittenBackup createJsonBackup(db::Db& db, host::FileModule& files) {
    // The whole text is built before the folder is touched, so a failure while reading the tables
    // leaves no file behind.
    const std::string text = jsonBackupText(buildJsonBackup(db));
    const std::string dir = ensureBackupsDir(db, files);
    const std::string target = freeBackupPath(files, dir, PREFIX + backupStamp(db), ".json");
    files.writeFileText(target, text);
    const std::int64_t size = sizeOf(files, target);
    db::insertBackupRecord(db, {fileNameOf(target), target, "json", size});
    return {target, size};
}

void pruneBackups(db::Db& db, host::FileModule& files, double retention) {
    // The setting is a double and is tested before the cast, since converting NaN or infinity to
    // an integer is undefined. 7.9 keeps 7, while 0.5, -1 and NaN fall back to 30.
    const std::size_t keep = std::isfinite(retention) && retention >= 1
                                 ? static_cast<std::size_t>(retention)
                                 : std::size_t{30};
    // Relies on the list being newest first. It is a copy taken before the loop, so deleting
    // records does not shift the indexes: with 30 kept and 32 records, those at 30 and 31 go.
    const std::vector<BackupRecord> records = db::listBackups(db);
    for (std::size_t i = keep; i < records.size(); ++i)
        deleteBackup(db, files, records[i].id, records[i].filePath);
}

void deleteBackup(db::Db& db, host::FileModule& files, std::int64_t id, const std::string& path) {
    try {
        files.removeFile(path);
    } catch (const std::exception& e) {
        qWarning("failed to remove backup file: %s", e.what());
    }
    // The record goes even when the file could not be removed. A file still in the backups folder
    // then gets a new record from recordBackupsOnDisk.
    db::deleteBackupRecord(db, id);
}

bool runScheduledBackup(db::Db& db, host::FileModule& files) {
    try {
        const Settings settings = db::getSettings(db);
        if (settings.backupSchedule == "none") return false;
        const std::vector<BackupRecord> records = db::listBackups(db);
        if (!records.empty()) {
            // Any schedule other than "none" and "daily" counts as weekly, 168 hours.
            const auto interval = settings.backupSchedule == "daily" ? std::chrono::hours(24)
                                                                     : std::chrono::hours(168);
            // The front record is taken as the latest backup. On a daily schedule, one made at
            // 09:00 holds the next back until 09:00 the following day; with no records at all a
            // backup is due at once.
            const domain::TimePoint last{
                std::chrono::milliseconds{db::parseTimestampMs(records.front().createdAt)}};
            if (db.clock().now() - last < interval) return false;
        }
        createDbBackup(db, files);
        return true;
    } catch (const std::exception& e) {
        qWarning("auto backup failed: %s", e.what());
        return false;
    }
}

bool isPreRestoreBackup(const std::string& fileName) {
    // Expects the bare file name: a full path starts with its folder and would never match.
    return fileName.starts_with(std::string(PREFIX) + PRE_RESTORE);
}

namespace {

// The host's "extra trigger trg_x" or "migration 8 failed", as the owner reads it.
std::string alteredText(const std::string& detail) {
    // Splits at white space; a word that is not there stays empty and falls through to the general
    // wording below.
    std::istringstream words(detail);
    std::string first, second, name;
    words >> first >> second >> name;
    // Here the second word is the migration's number and the third its state, so "migration 8
    // failed" reads 移行の記録 8 が失敗のままです.
    if (first == "migration") {
        return "移行の記録 " + second + " が" +
               (name == "missing"   ? "ありません"
                : name == "failed"  ? "失敗のままです"
                : name == "changed" ? "アプリのものと違います"
                                    : "正しくありません");
    }
    static const std::map<std::string, std::string> kinds = {
        {"table", "表"}, {"index", "索引"}, {"trigger", "トリガー"}, {"view", "ビュー"}};
    // A kind without a translation is shown in the host's own word. "extra trigger trg_x" becomes
    // アプリにないトリガー「trg_x」があります.
    const auto kind = kinds.find(second);
    const std::string what = (kind == kinds.end() ? second : kind->second) + "「" + name + "」";
    if (first == "extra") return "アプリにない" + what + "があります";
    if (first == "missing") return what + "がありません";
    if (first == "changed") return what + "の形が違います";
    // A first word not known here passes the host's text on unchanged, so the detail is not lost.
    return detail;
}

// The host's refusal of a file, thrown in the owner's words; nothing when it took the file.
void throwRefusal(const Json& verdict) {
    if (verdict.contains("refused")) {
        const std::string reason = verdict.value("refused", std::string());
        if (reason == "missing") throw std::runtime_error("バックアップファイルが見つかりません");
        if (reason == "newer")
            throw std::runtime_error("このバックアップは新しいバージョンのアプリで作られています");
        if (reason == "foreign")
            throw std::runtime_error("KORVELA Financeのバックアップファイルではありません");
        if (reason == "record")
            throw std::runtime_error("このバックアップの" +
                                     db::recordTableLabel(verdict.value("table", std::string())) +
                                     "の" + std::to_string(verdict.value("row", std::int64_t(0))) +
                                     "行目は戻せません: " + verdict.value("detail", std::string()));
        if (reason == "altered")
            throw std::runtime_error(
                "このバックアップはアプリが作るデータベースの形と違うため戻せません（" +
                alteredText(verdict.value("detail", std::string())) + "）");
        // Any reason without a branch above ends up here as a damaged file, so a new reason from
        // the host needs its own branch to be worded properly.
        throw std::runtime_error("バックアップファイルが壊れています（" +
                                 verdict.value("detail", std::string()) + "）");
    }
}

}  // namespace

void restoreDbBackup(db::Db& db, host::FileModule& files, const std::string& path) {
    const std::string dir = ensureBackupsDir(db, files);
    // The host writes this copy and no record is inserted here. Its name starts with PREFIX, which
    // lets recordBackupsOnDisk add it to the history later.
    const std::string keep =
        freeBackupPath(files, dir, std::string(PREFIX) + PRE_RESTORE + backupStamp(db), ".db");
    // The closing day and the filed value must be read before the host call; afterwards the same
    // queries would answer from the restored file.
    const std::string closed = db::closedThrough(db);
    const Json filed = db.select("SELECT value FROM shared_settings WHERE key = ?",
                                 Json::array({std::string(domain::FILED_BOOKS_KEY)}));
    Json verdict;
    try {
        verdict = db.getDb()->restoreFrom(path, keep, BOOK_TABLES, JUDGED_TABLES);
    } catch (...) {
        // The host may have closed the database before it failed: the next use loads again.
        db.resetDbConnection();
        throw;
    }
    // Thrown before the connection is reset, since a refusal leaves the live file in place.
    throwRefusal(verdict);
    // The next use opens the restored file; the closing day set here stays set.
    db.resetDbConnection();
    // What the closing day filed stays with it.
    if (closed.empty()) return;
    // A missing row and an empty value are treated alike, on both sides of the comparison below.
    const std::string filedText = filed.empty() ? std::string() : filed[0].value("value", "");
    const Json restored = db.select("SELECT value FROM shared_settings WHERE key = ?",
                                    Json::array({std::string(domain::FILED_BOOKS_KEY)}));
    // Writes only when the restored file differs in the closing day or in what was filed with it;
    // a backup that agrees on both is left as it came.
    if (db::closedThrough(db) != closed ||
        (restored.empty() ? std::string() : restored[0].value("value", "")) != filedText)
        db::setClosingDay(db, closed,
                          db::filedBooks({{std::string(domain::FILED_BOOKS_KEY), filedText}}));
}

std::vector<std::string> checkDbBackup(db::Db& db, const std::string& path) {
    const std::string closed = db::closedThrough(db);
    // One dated table and, where it has them, the lines belonging to its rows. The names go
    // straight into the SQL text, because identifiers cannot be bound as parameters, so they must
    // stay constants.
    struct Dated {
        const char* table;
        const char* dayColumn;  // null: the lot's local day, judged after reading
        // Shown after the table's label to tell the owner which record is meant; null where only
        // the day is shown.
        const char* nameColumn;
        const char* lines;
        // The column of the line table that holds the id of the owning row; null together with
        // lines.
        const char* parentColumn;
    };
    static constexpr Dated DATED[] = {
        {"orders", "order_date", "order_number", "order_items", "order_id"},
        {"expenses", "expense_date", "payee", nullptr, nullptr},
        {"inventory_entries", "entry_date", nullptr, nullptr, nullptr},
        {"draws", "draw_date", nullptr, nullptr, nullptr},
        {"production_batches", nullptr, "batch_name", "batch_cost_items", "batch_id"},
    };
    // Queries go in pairs: for asked[i], the rows are at 2 * i and their lines at 2 * i + 1. The
    // probes are read back by the same positions.
    Json queries = Json::array();
    std::vector<const Dated*> asked;
    for (const Dated& d : DATED) {
        if (closed.empty()) break;  // nothing filed to compare: the file is only checked
        // Only the first ten characters are compared, so a value with a time after its day still
        // counts on the closing day itself: "2026-11-30T18:00" as a whole would sort after
        // "2026-11-30". Without a day column all rows are fetched and sorted out in versions.
        const std::string within = d.dayColumn
                                       ? std::string(" WHERE ") + d.dayColumn +
                                             " <> '' AND substr(" + d.dayColumn + ", 1, 10) <= ?"
                                       : std::string();
        const Json values = d.dayColumn ? Json::array({closed}) : Json::array();
        queries.push_back(Json::array(
            {std::string("SELECT * FROM ") + d.table + within + " ORDER BY id", values}));
        // A table without lines still gets a query, one that yields no rows, to keep the pairs in
        // step. Lines are ordered by id because they are later compared as arrays, where order
        // matters.
        queries.push_back(Json::array(
            {d.lines ? std::string("SELECT * FROM ") + d.lines + " WHERE " + d.parentColumn +
                           " IN (SELECT id FROM " + d.table + within + ") ORDER BY id"
                     : std::string("SELECT 1 WHERE 0"),
             d.lines ? values : Json::array()}));
        asked.push_back(&d);
    }
    // Takes the same table lists as restoreDbBackup, so both judge a file by the same rules; the
    // queries are answered from the file, for comparison with the live books.
    const Json fromFile = db.getDb()->restoreFrom(path, "", BOOK_TABLES, JUDGED_TABLES, queries);
    throwRefusal(fromFile);
    if (closed.empty()) return {};

    // A record as compared: its own values and its lines', times and ids of lines aside.
    const auto versions = [&](const Dated& d, const Json& rows, const Json& lines) {
        std::map<Json, Json> byId;
        for (Json row : rows) {
            // The day is judged again for every row, which is what filters the tables that were
            // fetched whole.
            if (!db::inClosedBooks(closed, db::dayOfRow(d.table, row, db.clock()))) continue;
            row = db::withLotDay(d.table, std::move(row), db.clock());
            row.erase("updated_at");
            // Lines become part of the record, so a changed, added or missing line makes its
            // parent differ. A record without lines has an empty array on both sides.
            row["lines"] = Json::array();
            // Copied out first, because the row is moved into the map on the next statement.
            const Json id = row["id"];
            byId[id] = std::move(row);
        }
        for (Json line : lines) {
            const auto parent = byId.find(line[d.parentColumn]);
            if (parent == byId.end()) continue;
            // With its id and times gone, a line that was deleted and entered again with the same
            // values counts as unchanged.
            for (const char* key : {"id", "created_at", "updated_at"}) line.erase(key);
            parent->second["lines"].push_back(std::move(line));
        }
        return byId;
    };
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const Dated& d = *asked[i];
        // A file from before draws has none to compare.
        if (fromFile["probes"][2 * i].is_null()) continue;
        const auto file = versions(d, fromFile["probes"][2 * i], fromFile["probes"][2 * i + 1]);
        const auto here = versions(d, db.select(queries[2 * i][0], queries[2 * i][1]),
                                   db.select(queries[2 * i + 1][0], queries[2 * i + 1][1]));
        // The ids of both sides together, so that a record held by only one of them is reported
        // too. With 1 and 2 in the file and 2 and 3 here, 1 and 3 are named, and 2 only when its
        // values differ.
        std::set<Json> ids;
        for (const auto& [id, row] : file) ids.insert(id);
        for (const auto& [id, row] : here) ids.insert(id);
        for (const Json& id : ids) {
            const auto a = file.find(id), b = here.find(id);
            if (a != file.end() && b != here.end() && a->second == b->second) continue;
            // Name and day come from the file's version where it has one, otherwise from the
            // record here that the file lacks.
            const Json& row = a != file.end() ? a->second : b->second;
            const std::string name =
                d.nameColumn && row.contains(d.nameColumn) && row[d.nameColumn].is_string()
                    ? " " + row[d.nameColumn].get<std::string>()
                    : std::string();
            const std::string day = db::dayOfRow(d.table, row, db.clock());
            changed.push_back(db::recordTableLabel(d.table) + name + "（" +
                              domain::formatDateJa(day) + "）");
        }
    }
    return changed;
}

bool recordBackupsOnDisk(db::Db& db, host::FileModule& files) {
    // The folder is only looked up, not made: without one, the listing fails and onDisk stays
    // empty.
    const std::string dir = files.joinPath({db.getAppDataDir(), "backups"});
    std::set<std::string> onDisk;
    try {
        for (const host::DirEntry& entry : files.readDir(dir)) {
            if (!entry.isFile || !entry.name.starts_with(PREFIX)) continue;
            if (entry.name.ends_with(".db") || entry.name.ends_with(".json")) {
                onDisk.insert(entry.name);
            } else if (entry.name.ends_with(".part")) {
                // A backup cut short by a crash: only this process writes backups.
                files.removeFile(files.joinPath({dir, entry.name}));
            }
        }
    } catch (const std::exception&) {
        // No folder yet: no backups either.
    }
    bool changed = false;
    std::set<std::string> recorded;
    // Records whose file is not in the listing are judged by their own path, so a backup kept in
    // another folder stays recorded as long as it exists. Only the record is removed here.
    for (const BackupRecord& record : db::listBackups(db)) {
        const std::string name = fileNameOf(record.filePath);
        // A file of the listing is known to be there; only others need a look of their own.
        const bool listed = onDisk.contains(name) && record.filePath == files.joinPath({dir, name});
        if (listed) {
            recorded.insert(name);
        } else if (!fileExists(files, record.filePath)) {
            db::deleteBackupRecord(db, record.id);
            changed = true;
        }
    }
    for (const std::string& name : onDisk) {
        // Skips files already matched by full path. A record for a file of the same name elsewhere
        // does not count, so the one in this folder gets its own.
        if (recorded.contains(name)) continue;
        const std::string path = files.joinPath({dir, name});
        try {
            // Read inside the try, so that one file that fails is logged and the others are still
            // recorded. Its modified time becomes the record's creation time, so an old file does
            // not pass for a new backup in the history or the schedule.
            const host::FileInfo info = files.fileStat(path);
            db::insertBackupRecord(
                db,
                {name, path, name.ends_with(".json") ? "json" : "db", info.size,
                 db::isoTimestamp(domain::TimePoint{std::chrono::milliseconds{info.modifiedMs}})});
            changed = true;
        } catch (const std::exception& e) {
            qWarning("backup file not recorded: %s", e.what());
        }
    }
    return changed;
}

}  // namespace korvela::backup
