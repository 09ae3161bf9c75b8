/*
 * Loads one database file through SQL services that are given different migration lists, and
 * checks the schema, the rows, the _korvela_migrations table and the backups folder afterwards. A
 * service with another list over the same temporary folder plays the next or an older build of the
 * program. The migrations are applied and verified during load, so the expected errors come from
 * there.
 */
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostError.h"
#include "SqlService.h"
#include "Sqlite.h"
#include "TestHost.h"

using korvela::Json;
using korvela::host::HostError;
using korvela::host::Migration;
using korvela::host::SqlService;
using ::testing::HasSubstr;

using korvela::testing::errorOf;

namespace {

constexpr char DB[] = "sqlite:m.db";

const Migration V1{
    1, "first", "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL);", {}, {}};
// Deletes the notes, so running it twice or without a backup would be noticed. The last two fields
// are the query that decides on a backup and the start of the backup's file name: a new file has
// no notes and gets no copy, a file with one note gets one.
const Migration V2{2, "second", "CREATE TABLE tags (id INTEGER PRIMARY KEY); DELETE FROM notes;",
                   "SELECT 1 FROM notes LIMIT 1", "m-pre-v2"};

class MigrationsTest : public ::testing::Test {
protected:
    // Each call gives a new service over the same folder, so whatever an earlier service stored is
    // found again.
    std::unique_ptr<SqlService> service(std::vector<Migration> list) {
        return std::make_unique<SqlService>(
            dir.path().toStdString(), std::map<std::string, std::vector<Migration>>{{DB, list}});
    }

    static Json query(SqlService& s, const std::string& sql) {
        return s.select(DB, sql, Json::array());
    }

    static Json applied(SqlService& s) {
        return query(
            s, "SELECT version, description, success FROM _korvela_migrations ORDER BY version");
    }

    // Gives an empty list when the folder does not exist, so a test need not know whether a load
    // created it.
    QStringList backups() const {
        return QDir(dir.filePath(QStringLiteral("backups"))).entryList(QDir::Files);
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(MigrationsTest, NewFileGetsEveryMigrationOnceAndRecordsThem) {
    auto s = service({V2, V1});  // applied in version order whatever the list order
    s->load(DB);
    EXPECT_EQ(
        applied(*s).dump(),
        R"([{"version":1,"description":"first","success":1},{"version":2,"description":"second","success":1}])");
    const Json row = query(
        *s,
        "SELECT checksum, duration_ms, installed_on FROM _korvela_migrations WHERE version = 1")[0];
    // The checksum depends on the script text, which is how a later edit of the script is found
    // out.
    EXPECT_EQ(row["checksum"], korvela::host::migrationChecksum(V1.sql));
    EXPECT_GE(row["duration_ms"].get<int>(), 0);
    EXPECT_TRUE(backups().isEmpty());

    // The second migration empties this table, so the row survives only if that migration is not
    // run again, by this service or by the next one.
    s->execute(DB, "INSERT INTO notes (body) VALUES ('kept')", Json::array());
    s->load(DB);  // nothing pending: the note stays
    s = service({V1, V2});
    s->load(DB);
    EXPECT_EQ(query(*s, "SELECT COUNT(*) AS n FROM notes")[0]["n"], 1);
    EXPECT_EQ(applied(*s).size(), 2u);
}

TEST_F(MigrationsTest, FileWithOnlyTheFirstVersionGetsTheSecondAndABackupOfItsRows) {
    auto s = service({V1});
    s->load(DB);
    s->execute(DB, "INSERT INTO notes (body) VALUES ('先月の売上')", Json::array());
    // The first service lets go of the file before the next one opens it.
    s->close(std::nullopt);

    s = service({V1, V2});
    s->load(DB);
    EXPECT_EQ(applied(*s).size(), 2u);
    EXPECT_EQ(query(*s, "SELECT COUNT(*) AS n FROM notes")[0]["n"], 0);

    const QStringList files = backups();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^m-pre-v2-\\d{8}-\\d{6}\\.db$"))
                    .match(files.first())
                    .hasMatch())
        << files.first().toStdString();
    const std::string copy = dir.filePath(QStringLiteral("backups/") + files.first()).toStdString();
    // Reads the copy with the low-level functions, past the service, so that no migration can
    // change it before it is looked at.
    sqlite3* raw = korvela::host::sqlite::openConnection(copy);
    auto stmt = korvela::host::sqlite::prepare(raw, "SELECT body FROM notes");
    Json rows = Json::array();
    korvela::host::sqlite::run(raw, stmt.get(), &rows);
    // The statement has to be finalized before the connection is closed: sqlite3_close refuses
    // while one is still open.
    stmt.reset();
    sqlite3_close(raw);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["body"], "先月の売上");
}

TEST_F(MigrationsTest, FailingMigrationLeavesNothingAndFailsEveryLoad) {
    // The first statement of the script succeeds and the second fails. Without a rollback the
    // `tags` table would stay behind, which the last check of this test looks for.
    const Migration broken{
        2,
        "broken",
        "CREATE TABLE tags (id INTEGER PRIMARY KEY); INSERT INTO nowhere VALUES (1);",
        {},
        {}};
    auto s = service({V1, broken});
    const std::string first = errorOf([&] { s->load(DB); });
    EXPECT_EQ(first, "no such table: nowhere");
    EXPECT_EQ(errorOf([&] { s->load(DB); }), first);

    s = service({V1});
    s->load(DB);
    EXPECT_EQ(applied(*s).size(), 1u);
    EXPECT_TRUE(query(*s, "SELECT name FROM sqlite_master WHERE name = 'tags'").empty());
}

TEST_F(MigrationsTest, ChangedScriptOfAnAppliedMigrationFailsTheLoad) {
    service({V1})->load(DB);
    Migration edited = V1;
    // Valid SQL that differs only by the missing NOT NULL. Version and description are unchanged,
    // so the script text alone gives the edit away.
    edited.sql = "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);";
    EXPECT_EQ(errorOf([&] { service({edited})->load(DB); }),
              "migration 1 was previously applied but has been modified");
}

TEST_F(MigrationsTest, FileFromANewerBuildIsRefused) {
    // The temporary service is gone at the end of this statement. The next one finds version 2
    // recorded but not in its list.
    service({V1, V2})->load(DB);
    EXPECT_THAT(errorOf([&] { service({V1})->load(DB); }),
                HasSubstr("migration 2 was previously applied but is missing"));
}

TEST_F(MigrationsTest, PartlyAppliedMigrationFailsTheLoad) {
    auto s = service({V1});
    s->load(DB);
    // Sets by hand the state of a migration that did not finish. The script and its checksum still
    // match, so the flag alone makes the load fail.
    s->execute(DB, "UPDATE _korvela_migrations SET success = 0 WHERE version = 1", Json::array());
    s->close(std::nullopt);
    EXPECT_EQ(errorOf([&] { service({V1})->load(DB); }),
              "migration 1 is partially applied; fix and remove row from _korvela_migrations "
              "table");
}
