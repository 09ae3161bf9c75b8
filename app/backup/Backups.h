#pragma once

#include <cstdint>
#include <string>

namespace korvela::db {
class Db;
}
namespace korvela::host {
class FileModule;
}

// Copies of the database file in the backups folder: made, pruned, deleted, put back.
namespace korvela::backup {

// Local date and time, YYYYMMDD-HHmmss.
std::string backupStamp(const db::Db& db);
// The application data folder's "backups", made when missing.
std::string ensureBackupsDir(db::Db& db, host::FileModule& files);
// `dir`/`base` + `extension`, or with "-2", "-3", … before the extension when that name is
// taken: two backups within one second must not share a file.
std::string freeBackupPath(host::FileModule& files, const std::string& dir, const std::string& base,
                           const std::string& extension);
// The last component of a path.
std::string fileNameOf(const std::string& path);

struct WrittenBackup {
    std::string path;
    std::int64_t size = 0;
};

// Checkpoints, copies the database file, records the copy and prunes to the retention of
// the settings. Throws with the reason; no record is made unless the copy succeeded.
WrittenBackup createDbBackup(db::Db& db, host::FileModule& files);
// The JSON backup written into the backups folder and recorded; prunes nothing. Throws
// with the reason.
WrittenBackup createJsonBackup(db::Db& db, host::FileModule& files);
// Keeps the `retention` newest records of both kinds (30 when not a positive number).
void pruneBackups(db::Db& db, host::FileModule& files, double retention);
// Removes the file (a failure is only logged) and the record.
void deleteBackup(db::Db& db, host::FileModule& files, std::int64_t id, const std::string& path);
// At start-up: a database backup when the schedule of the settings is due. True when made;
// failures are logged.
bool runScheduledBackup(db::Db& db, host::FileModule& files);

// Refuses a file that is missing or not a sound SQLite database; the live file is untouched.
void checkDbBackupFile(const std::string& path);
// Puts the backup in place of the live database: checks it, closes every connection, drops
// the live file's journal files, copies the backup beside the live file and renames it
// over, so that the live file is at every moment either the old or the restored one. The
// caller relaunches. Throws with the reason.
void restoreDbBackup(db::Db& db, host::FileModule& files, const std::string& path);

}  // namespace korvela::backup
