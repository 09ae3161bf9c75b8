/*
 * Brings a SQLite file up to date by running numbered SQL texts in version order, and tells
 * whether a given file is exactly what those texts produce. Both jobs rest on the records table,
 * which holds the checksum of each text that was run, so an edited text is noticed later. The
 * update compares records with the given list, copies the file first where a migration asks for
 * it, then runs and records each new migration in one transaction. The check opens its file
 * read-only, walks the records, then compares the schema with one built in memory.
 */
#include "Migrations.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "HostError.h"
#include "Sqlite.h"

namespace korvela::host {

namespace {

struct Applied {
    std::string checksum;
    bool success = false;
};

// Creates the records table on first use, so a new file gives an empty map and every migration
// counts as new.
std::map<int, Applied> readApplied(sqlite3* db) {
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

bool probeFindsRows(sqlite3* db, const std::string& probe) {
    auto stmt = sqlite::prepare(db, probe);
    Json rows = Json::array();
    sqlite::run(db, stmt.get(), &rows);
    return !rows.empty();
}

// Runs before applyOne opens its transaction, so the copy shows the file without any of this
// migration's changes. A folder that cannot be made throws, and the migration is then not run.
void backupBeforeMigration(sqlite3* db, const Migration& migration, const std::string& backupDir) {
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
    // IMMEDIATE takes the write lock now rather than at the first write. It stands outside the try
    // because, if it fails, there is no transaction to roll back. The migration's own SQL must not
    // begin or commit one, or its changes and its record would no longer stand or fall together.
    sqlite::exec(db, "BEGIN IMMEDIATE");
    try {
        sqlite::exec(db, std::string(migration.sql));
        auto record =
            sqlite::prepare(db, std::string("INSERT INTO ") + MIGRATIONS_TABLE +
                                    " (version, description, success, checksum, duration_ms)"
                                    " VALUES (?, ?, 1, ?, ?)");
        // The time is read before the insert and the commit, so it covers taking the lock and
        // running the SQL.
        Json values = Json::array({migration.version, migration.description,
                                   migrationChecksum(migration.sql), timer.elapsed()});
        sqlite::bindValues(db, record.get(), values);
        sqlite::run(db, record.get(), nullptr);
        // Releases the insert statement first, so that it is not still open when the transaction
        // commits.
        record.reset();
        sqlite::exec(db, "COMMIT");
    } catch (...) {
        // Undoes the schema changes and the record together; the original exception then goes on
        // to the caller.
        sqlite::execQuietly(db, "ROLLBACK");
        throw;
    }
}

}  // namespace

// Hashes the text byte for byte into 64 hex digits, so even a changed blank or comment in a
// migration that has already run counts as a modification.
std::string migrationChecksum(std::string_view sql) {
    return QCryptographicHash::hash(QByteArrayView(sql.data(), static_cast<qsizetype>(sql.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

void applyMigrations(sqlite3* db, const std::vector<Migration>& migrations,
                     const std::string& backupDir) {
    // Sorts pointers, leaving the caller's list in its own order and its SQL uncopied.
    std::vector<const Migration*> ordered;
    for (const Migration& m : migrations) ordered.push_back(&m);
    std::sort(ordered.begin(), ordered.end(),
              [](const Migration* a, const Migration* b) { return a->version < b->version; });

    // Read once, before anything runs. Versions must therefore be unique in the list: a repeated
    // new one would be run twice and its second record would collide with the primary key.
    const std::map<int, Applied> applied = readApplied(db);
    for (const auto& [version, record] : applied) {
        const bool known =
            std::any_of(ordered.begin(), ordered.end(),
                        [v = version](const Migration* m) { return m->version == v; });
        // Refuses a file that knows more than this list, such as one with version 5 recorded when
        // the list ends at 4, before any migration is run.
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
            if (it->second.checksum != migrationChecksum(migration->sql)) {
                throw HostError("migration " + std::to_string(migration->version) +
                                " was previously applied but has been modified");
            }
            // Only recorded versions are skipped, whatever the highest one is: with 1 and 3
            // recorded out of 1, 2 and 3, version 2 is run now.
            continue;
        }
        if (!migration->backupProbeSql.empty() && probeFindsRows(db, migration->backupProbeSql))
            backupBeforeMigration(db, *migration, backupDir);
        applyOne(db, *migration);
    }
}

namespace {

// An object's SQL as comparable across SQLite versions: quotes around names dropped, blanks
// collapsed, none beside brackets and commas.
std::string normalizedSql(std::string sql) {
    std::string out;
    bool blank = false;
    for (char c : sql) {
        if (c == '"' || c == '`') continue;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = true;
            continue;
        }
        const bool tight = c == '(' || c == ')' || c == ',';
        // A run of blanks becomes one space, written only when the next character needs it. So
        // CREATE TABLE "Item" ( id  INTEGER, name TEXT ) becomes create table item(id integer,name
        // text). Blanks at either end vanish.
        if (blank && !out.empty() && !tight && out.back() != '(' && out.back() != ',') out += ' ';
        blank = false;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// type and name → SQL, of everything the schema holds but SQLite's own objects and the
// migrations table (its records are judged apart).
std::map<std::pair<std::string, std::string>, std::string> schemaOf(sqlite3* db) {
    // Filtering on tbl_name also drops indexes and triggers that belong to the migrations table.
    // The reference database in schemaMismatch never gets that table, so it would otherwise be
    // reported as extra.
    auto stmt = sqlite::prepare(db, std::string("SELECT type, name, COALESCE(sql, '') AS sql FROM "
                                                "sqlite_master WHERE name NOT LIKE 'sqlite_%' AND "
                                                "tbl_name <> '") +
                                        MIGRATIONS_TABLE + "'");
    Json rows = Json::array();
    sqlite::run(db, stmt.get(), &rows);
    std::map<std::pair<std::string, std::string>, std::string> schema;
    for (const Json& row : rows)
        schema[{row["type"].get<std::string>(), row["name"].get<std::string>()}] =
            normalizedSql(row["sql"].get<std::string>());
    return schema;
}

}  // namespace

std::optional<std::string> schemaMismatch(const std::string& path,
                                          const std::vector<Migration>& migrations) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Takes the handle before the result is looked at, since SQLite usually hands one out even
    // when opening fails, and it must still be closed.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> file(raw, sqlite3_close);
    if (opened != SQLITE_OK) return "unreadable";
    std::map<int, const Migration*> known;
    for (const Migration& m : migrations) known[m.version] = &m;

    Json records = Json::array();
    try {
        auto stmt =
            sqlite::prepare(file.get(), std::string("SELECT version, success, checksum FROM ") +
                                            MIGRATIONS_TABLE + " ORDER BY version");
        // SQLite reads the file's content only when it is first queried, so a file that is no
        // database is found out here and not at the opening above.
        sqlite::run(file.get(), stmt.get(), &records);
    } catch (const std::exception&) {
        return "migration records unreadable";
    }
    int level = 0;
    for (const Json& record : records) {
        // SQLite columns can hold values of other types than declared, so each type is tested
        // before get() would throw on it.
        if (!record["version"].is_number_integer()) return "migration records unreadable";
        const int version = record["version"].get<int>();
        const auto found = known.find(version);
        if (found == known.end()) return "migration " + std::to_string(version) + " unknown";
        // Level is the last version accepted, so the records must run 1, 2, 3 without a gap. With
        // records 1 and 3, both known, level is 1 at the second one and the answer is "migration 2
        // missing".
        if (version != level + 1) return "migration " + std::to_string(level + 1) + " missing";
        if (!record["success"].is_number_integer() || record["success"].get<int>() != 1)
            return "migration " + std::to_string(version) + " failed";
        if (!record["checksum"].is_string() ||
            record["checksum"].get<std::string>() != migrationChecksum(found->second->sql))
            return "migration " + std::to_string(version) + " changed";
        level = version;
    }
    // An empty records table never enters the loop.
    if (level == 0) return "migration 1 missing";

    // The schema the migrations up to the file's level make, built afresh in memory.
    sqlite3* refRaw = nullptr;
    sqlite3_open_v2(":memory:", &refRaw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> reference(refRaw, sqlite3_close);
    for (const auto& [version, migration] : known) {
        // The map is sorted by version, so the texts run in order and the rest can be left out. A
        // file at level 3 of 5 is compared with what 1 to 3 make, and so an older file can still
        // match.
        if (version > level) break;
        sqlite::exec(reference.get(), std::string(migration->sql));
    }
    const auto wanted = schemaOf(reference.get());
    const auto held = schemaOf(file.get());
    // Finds what the file has too much or different; the loop after it finds what the file lacks.
    // The first difference ends the check.
    for (const auto& [key, sql] : held) {
        const auto it = wanted.find(key);
        if (it == wanted.end()) return "extra " + key.first + " " + key.second;
        if (it->second != sql) return "changed " + key.first + " " + key.second;
    }
    for (const auto& [key, sql] : wanted)
        if (!held.contains(key)) return "missing " + key.first + " " + key.second;
    return std::nullopt;
}

}  // namespace korvela::host
