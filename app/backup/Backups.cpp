#include "Backups.h"

#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "Database.h"
#include "FileModule.h"
#include "JsonBackup.h"
#include "Records.h"
#include "Repositories.h"

namespace korvela::backup {

namespace {

constexpr char PREFIX[] = "korvela-finance-";

bool fileExists(host::FileModule& files, const std::string& path) {
    try {
        files.fileStat(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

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
    const auto now = db.clock().now();
    const auto local = now + db.clock().utcOffset(now);
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss time{floor<seconds>(local - day)};
    char text[32];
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
    for (int n = 2; fileExists(files, path); ++n)
        path = files.joinPath({dir, base + "-" + std::to_string(n) + extension});
    return path;
}

std::string fileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

WrittenBackup createDbBackup(db::Db& db, host::FileModule& files) {
    const std::string dir = ensureBackupsDir(db, files);
    const std::string target = freeBackupPath(files, dir, PREFIX + backupStamp(db), ".db");
    // Written by SQLite from a consistent read of the live database: copying the file from
    // outside would drop this process's locks on it when the copy closes the file.
    db.backupTo(target);
    const std::int64_t size = sizeOf(files, target);
    const Settings settings = db::getSettings(db);
    db::insertBackupRecord(db, {fileNameOf(target), target, "db", size});
    pruneBackups(db, files, settings.backupRetention);
    return {target, size};
}

WrittenBackup createJsonBackup(db::Db& db, host::FileModule& files) {
    const std::string text = jsonBackupText(buildJsonBackup(db));
    const std::string dir = ensureBackupsDir(db, files);
    const std::string target = freeBackupPath(files, dir, PREFIX + backupStamp(db), ".json");
    files.writeFileText(target, text);
    const std::int64_t size = sizeOf(files, target);
    db::insertBackupRecord(db, {fileNameOf(target), target, "json", size});
    return {target, size};
}

void pruneBackups(db::Db& db, host::FileModule& files, double retention) {
    const std::size_t keep = std::isfinite(retention) && retention >= 1
                                 ? static_cast<std::size_t>(retention)
                                 : std::size_t{30};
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
    db::deleteBackupRecord(db, id);
}

bool runScheduledBackup(db::Db& db, host::FileModule& files) {
    try {
        const Settings settings = db::getSettings(db);
        if (settings.backupSchedule == "none") return false;
        const std::vector<BackupRecord> records = db::listBackups(db);
        if (!records.empty()) {
            const auto interval = settings.backupSchedule == "daily" ? std::chrono::hours(24)
                                                                     : std::chrono::hours(168);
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

void checkDbBackupFile(const std::string& path) {
    if (!std::filesystem::is_regular_file(path))
        throw std::runtime_error("バックアップファイルが見つかりません: " + path);
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    std::string verdict;
    if (opened == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        else
            verdict = sqlite3_errmsg(handle);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    if (verdict != "ok")
        throw std::runtime_error("バックアップファイルが壊れています（" + verdict + "）");
}

void restoreDbBackup(db::Db& db, host::FileModule& files, const std::string& path) {
    checkDbBackupFile(path);
    const std::string live = db.getDbFilePath();
    try {
        // Everything committed into the file itself, so that the journal files dropped below
        // hold nothing even when the process dies before the rename.
        db.select("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception& e) {
        qWarning("checkpoint before restore failed: %s", e.what());
    }
    try {
        db.getDb()->close();
    } catch (const std::exception& e) {
        qWarning("db close failed: %s", e.what());
    }
    db.resetDbConnection();
    // A journal of the replaced file must not be applied to the restored one.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        std::filesystem::remove(live + suffix, ignored);
    }
    const std::string incoming = live + ".restoring";
    files.copyFileTo(path, incoming);
    std::error_code error;
    std::filesystem::rename(incoming, live, error);
    if (error) {
        std::filesystem::remove(incoming, error);
        throw std::runtime_error("rename failed: " + error.message());
    }
}

}  // namespace korvela::backup
