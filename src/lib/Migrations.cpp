/*
 * Upgrades an SQLite database through a list of numbered migrations and records each one in a
 * history table. The history is read once and compared with the list; then the list is walked in
 * version order, skipping what is recorded and running the rest. A script and its history row
 * share one transaction, so neither can exist without the other. A probe query may ask for a copy
 * of the database before its script runs.
 */
#include "Migrations.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <map>

#include "HostError.h"
#include "Sqlite.h"

namespace korvela::host {

namespace {

struct Applied {
    std::string checksum;
    bool success = false;
};

std::map<int, Applied> readApplied(sqlite3* db) {
    // Creating the table on demand lets a new database yield an empty map, so every migration
    // counts as missing.
    sqlite::exec(db,
                 std::string("CREATE TABLE IF NOT EXISTS ") + MIGRATIONS_TABLE +
                     " (version INTEGER PRIMARY KEY,"
                     " description TEXT NOT NULL,"
                     " installed_on TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),"
                     " success INTEGER NOT NULL,"
                     " checksum TEXT NOT NULL,"
                     " duration_ms INTEGER NOT NULL)");
    auto stmt = sqlite::prepare(
        db, std::string("SELECT version, checksum, success FROM ") + MIGRATIONS_TABLE);
    Json rows = Json::array();
    sqlite::run(db, stmt.get(), &rows);
    std::map<int, Applied> applied;
    for (const Json& row : rows) {
        applied[row["version"].get<int>()] = {row["checksum"].get<std::string>(),
                                              row["success"].get<int>() != 0};
    }
    return applied;
}

// Only the presence of a row counts, not its values. The query meets the schema as it stands
// before its own migration, so it can name only tables that exist by then.
bool probeFindsRows(sqlite3* db, const std::string& probe) {
    auto stmt = sqlite::prepare(db, probe);
    Json rows = Json::array();
    sqlite::run(db, stmt.get(), &rows);
    return !rows.empty();
}

void backupBeforeMigration(sqlite3* db, const Migration& migration, const std::string& backupDir) {
    // mkpath() also succeeds for an existing folder. A throw here comes before the transaction
    // starts, so the migration is not run without its copy.
    if (!QDir().mkpath(QString::fromStdString(backupDir)))
        throw HostError("failed to create the backup folder " + backupDir);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const std::string target = QDir(QString::fromStdString(backupDir))
                                   .filePath(QString::fromStdString(migration.backupPrefix) +
                                             QLatin1Char('-') + stamp + QStringLiteral(".db"))
                                   .toStdString();
    sqlite::copyDatabase(db, target);
    qInfo("migration %d: copied the database to %s first", migration.version, target.c_str());
}

void applyOne(sqlite3* db, const Migration& migration) {
    QElapsedTimer timer;
    timer.start();
    // IMMEDIATE takes the write lock at once, so a competing writer is met here and not halfway
    // through the script. The script must not contain its own BEGIN or COMMIT: SQLite does not
    // nest transactions.
    sqlite::exec(db, "BEGIN IMMEDIATE");
    try {
        sqlite::exec(db, std::string(migration.sql));
        auto record =
            sqlite::prepare(db, std::string("INSERT INTO ") + MIGRATIONS_TABLE +
                                    " (version, description, success, checksum, duration_ms)"
                                    " VALUES (?, ?, 1, ?, ?)");
        Json values = Json::array({migration.version, migration.description,
                                   migrationChecksum(migration.sql), timer.elapsed()});
        sqlite::bindValues(db, record.get(), values);
        sqlite::run(db, record.get(), nullptr);
        // SQLite refuses COMMIT while a write statement is pending, so the insert is released
        // first.
        record.reset();
        sqlite::exec(db, "COMMIT");
    } catch (...) {
        // Also reached when COMMIT itself fails. The quiet variant keeps a rollback error from
        // replacing the one that is rethrown.
        sqlite::execQuietly(db, "ROLLBACK");
        throw;
    }
}

}  // namespace

// The hash covers the exact bytes, so changing even a space or an SQL comment in an applied script
// makes applyMigrations() reject the database.
std::string migrationChecksum(std::string_view sql) {
    return QCryptographicHash::hash(QByteArrayView(sql.data(), static_cast<qsizetype>(sql.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

void applyMigrations(sqlite3* db, const std::vector<Migration>& migrations,
                     const std::string& backupDir) {
    // Pointers into the caller's vector are sorted, so the list may come in any order and is not
    // copied.
    std::vector<const Migration*> ordered;
    for (const Migration& m : migrations) ordered.push_back(&m);
    std::sort(ordered.begin(), ordered.end(),
              [](const Migration* a, const Migration* b) { return a->version < b->version; });

    // A snapshot the loop below does not update, so versions in the list must be unique: a
    // repeated new one would run twice, fail on the primary key and be rolled back.
    const std::map<int, Applied> applied = readApplied(db);
    for (const auto& [version, record] : applied) {
        // The whole history is checked before any script runs. A database that records version 9
        // is refused when the list ends at 8.
        const bool known =
            std::any_of(ordered.begin(), ordered.end(),
                        [v = version](const Migration* m) { return m->version == v; });
        if (!known) {
            throw HostError("migration " + std::to_string(version) +
                            " was previously applied but is missing in the resolved migrations");
        }
    }

    for (const Migration* migration : ordered) {
        auto it = applied.find(migration->version);
        if (it != applied.end()) {
            if (!it->second.success) {
                throw HostError("migration " + std::to_string(migration->version) +
                                " is partially applied; fix and remove row from " +
                                MIGRATIONS_TABLE + " table");
            }
            // This check is part of the walk, so missing migrations with lower versions have
            // already been committed when it throws.
            if (it->second.checksum != migrationChecksum(migration->sql)) {
                throw HostError("migration " + std::to_string(migration->version) +
                                " was previously applied but has been modified");
            }
            continue;
        }
        // The probe runs after all lower versions are in place, and the copy is made before
        // applyOne(), while the rows the script may discard are still there.
        if (!migration->backupProbeSql.empty() && probeFindsRows(db, migration->backupProbeSql))
            backupBeforeMigration(db, *migration, backupDir);
        applyOne(db, *migration);
    }
}

}  // namespace korvela::host
