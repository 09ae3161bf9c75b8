#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A database backup of the books a JSON restore is about to replace, listed as one made
// before a restore. Throws with the reason; the restore must not go on then.
WrittenBackup createPreRestoreBackup(db::Db& db, host::FileModule& files);
// A database backup of the books a restore replaced, made just before it.
bool isPreRestoreBackup(const std::string& fileName);
// Puts the backup in place of the live database, through the host: a private copy of the
// file is checked (a sound database of this application, no newer than it) and renamed over
// the live file, after a backup of the current books ("before-restore"). The caller
// relaunches. Throws with the reason, in the owner's words, when the file is refused; the
// live file is then untouched.
// The closing day stays as it is here: a file from before it cannot open the books.
void restoreDbBackup(db::Db& db, host::FileModule& files, const std::string& path);
// What the question before a restore says: the checks of the restore itself (the same
// refusals, thrown), and the filed records (dated on or before the closing day) the file
// holds otherwise than these books, as 「注文」 #1（2026年12月1日）. Nothing is replaced.
std::vector<std::string> checkDbBackup(db::Db& db, const std::string& path);
// Makes the history match the backups folder: a record for every backup file there, none
// for a file that is gone (a restore brings back the history of its own day). True when
// anything changed.
bool recordBackupsOnDisk(db::Db& db, host::FileModule& files);

}  // namespace korvela::backup
