/*
 * Tests database-file and JSON backups against real files and a real database in a test host. A
 * fixed clock that moves only when told makes file names, schedules and time stamps exact. The
 * tests mostly follow one path: fill the books, take a backup, change the books, then restore or
 * check and compare. Refusals are judged by their wording and by the books staying as they were.
 * Some tests prepare files through SQLite directly or through the sqlite3 command-line tool, which
 * has to be installed.
 */
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Backups.h"
#include "BadRows.h"
#include "ClosedBooks.h"
#include "Database.h"
#include "FileModule.h"
#include "JsonBackup.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "TestHost.h"

namespace korvela::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The members' order is part of the set-up: files and db are built on the test host's bridge, and
// db is given the clock, so both must be declared before them. Tests move the clock directly, and
// db sees the new time.
class Backups : public ::testing::Test {
protected:
    Backups() : files(t.bridge()), db(t.bridge(), clock) {}

    RecordId product(const std::string& name) {
        return db::createProduct(db, {.name = name, .price = 1000});
    }
    // Keeps the order of listProducts, so tests with several products compare without regard to
    // order.
    std::vector<std::string> productNames() {
        std::vector<std::string> names;
        for (const Product& p : db::listProducts(db)) names.push_back(p.name);
        return names;
    }
    // Sets both fields together because making a backup also prunes: a test of the schedule needs
    // a retention large enough not to interfere.
    void settings(const std::string& schedule, double retention) {
        SettingsPatch patch;
        patch.backupSchedule = schedule;
        patch.backupRetention = retention;
        db::saveSettings(db, patch);
    }

    // Declared first and so destroyed last, after the objects that work through its bridge.
    TestHost t;
    // 14 December 2026, 13:00 in Tokyo.
    domain::FixedClock clock{domain::TimePoint{std::chrono::milliseconds{1797220800000}},
                             std::chrono::hours{9}};
    host::FileModule files;
    db::Db db;
};

TEST_F(Backups, BackupsAreNamedByTheSecondAndNeverShareAFile) {
    product("Tシャツ");
    const backup::WrittenBackup first = backup::createDbBackup(db, files);
    // The clock has not moved, so both backups want the same name; the second must get "-2" rather
    // than overwrite the first.
    const backup::WrittenBackup second = backup::createDbBackup(db, files);
    EXPECT_EQ(backup::fileNameOf(first.path), "korvela-finance-20261214-130000.db");
    EXPECT_EQ(backup::fileNameOf(second.path), "korvela-finance-20261214-130000-2.db");
    EXPECT_GT(first.size, 0);
    const auto records = db::listBackups(db);
    ASSERT_EQ(records.size(), 2u);
    // Deleting one record removes its own file only.
    backup::deleteBackup(db, files, records.back().id, records.back().filePath);
    EXPECT_FALSE(fs::exists(records.back().filePath));
    EXPECT_TRUE(fs::exists(records.front().filePath));
    // A file already gone still lets its record go.
    fs::remove(records.front().filePath);
    // The path no longer exists here, so this passes only if a missing file is not treated as a
    // failure.
    backup::deleteBackup(db, files, records.front().id, records.front().filePath);
    EXPECT_TRUE(db::listBackups(db).empty());
}

TEST_F(Backups, ABackupLeavesThisProcessHoldingTheLiveDatabase) {
    db::createProduct(db, {.name = "Tシャツ", .price = 4400});
    const auto written = backup::createDbBackup(db, files);
    // Another process may not take the file over: copying the live file from outside once
    // dropped this process's locks, and a second copy then deleted the live journal.
    QProcess other;
    // Leaving WAL mode needs the database to itself, so the tool succeeds only if this process no
    // longer holds its locks. Making the backup must not have dropped them.
    other.start(QStringLiteral("sqlite3"), {QString::fromStdString(db.getDbFilePath()),
                                            QStringLiteral("PRAGMA journal_mode=DELETE;")});
    ASSERT_TRUE(other.waitForFinished(15000));
    const QString said =
        QString::fromUtf8(other.readAllStandardOutput() + other.readAllStandardError());
    // The tool prints the resulting journal mode: "delete" would mean that it took the file over,
    // while a refusal says that the database is locked.
    EXPECT_FALSE(said.contains(QStringLiteral("delete"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("locked"))) << said.toStdString();
    // The books and their copy are the owner's alone.
    for (const std::string& path : {db.getDbFilePath(), written.path})
        EXPECT_EQ(QFile::permissions(QString::fromStdString(path)) &
                      (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                  QFileDevice::Permissions())
            << path;
    // The copy holds the books.
    QProcess read;
    // Reads the copy in another process, so nothing cached by this one can hide an incomplete
    // file.
    read.start(QStringLiteral("sqlite3"), {QString::fromStdString(written.path),
                                           QStringLiteral("SELECT name FROM products;")});
    ASSERT_TRUE(read.waitForFinished(15000));
    EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()).trimmed(), QStringLiteral("Tシャツ"));
}

// Works at the edge of a retention of 3: three backups fit, and the fourth pushes out exactly one.
// It then tries the values -1 and 1.
TEST_F(Backups, RetentionKeepsTheNewestOfBothKinds) {
    settings("none", 3);
    // The backups are made at 13:00:00, 13:00:01 and 13:00:02, and the clock ends at 13:00:03, the
    // time in the name of the fourth.
    for (int i = 0; i < 3; ++i) {
        backup::createDbBackup(db, files);
        clock.advance(1s);
    }
    // The list runs from newest to oldest, so the last record is the one the next backup must
    // remove.
    const std::string oldest = db::listBackups(db).back().filePath;
    backup::createDbBackup(db, files);
    const auto records = db::listBackups(db);
    ASSERT_EQ(records.size(), 3u);
    // The file has to be gone, not just its record.
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_EQ(backup::fileNameOf(records.front().filePath), "korvela-finance-20261214-130003.db");
    // A retention that is not a positive number keeps 30.
    backup::pruneBackups(db, files, -1);
    // With the fallback of 30 the three existing backups stay; taking -1 literally could have
    // removed them.
    EXPECT_EQ(db::listBackups(db).size(), 3u);
    // A retention of exactly 1 keeps the newest alone.
    backup::pruneBackups(db, files, 1);
    ASSERT_EQ(db::listBackups(db).size(), 1u);
    EXPECT_EQ(db::listBackups(db).front().filePath, records.front().filePath);
}

// Follows one clock through the schedule. With none set nothing is made; weekly without any backup
// makes one at once; daily is not due after 23 hours 59 minutes but is after exactly 24 hours, so
// the limit itself counts as due.
TEST_F(Backups, TheScheduleCountsFromTheNewestBackupOfEitherKind) {
    settings("none", 30);
    EXPECT_FALSE(backup::runScheduledBackup(db, files));
    settings("weekly", 30);
    EXPECT_TRUE(backup::runScheduledBackup(db, files));  // none yet
    settings("daily", 30);
    clock.advance(24h - 1min);
    EXPECT_FALSE(backup::runScheduledBackup(db, files));
    clock.advance(1min);
    EXPECT_TRUE(backup::runScheduledBackup(db, files));
    // A JSON backup made now postpones the next one.
    clock.advance(25h);
    // Only the record is inserted and its file does not exist: the schedule goes by the history.
    // Without this record 25 hours would be enough for a daily backup.
    db::insertBackupRecord(db, {"x.json", "/nowhere/x.json", "json", 10});
    EXPECT_FALSE(backup::runScheduledBackup(db, files));
}

// What a shell given the file would do, for files the tests make.
void sqlite3Tool(const std::string& file, const std::string& sql) {
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"),
               {QString::fromStdString(file), QString::fromStdString(sql)});
    ASSERT_TRUE(tool.waitForFinished(15000));
    // An ASSERT leaves only this helper, not the calling test, which goes on with the failure
    // recorded.
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

// Sorted by name, so the expectations do not depend on the order of the history.
std::vector<std::string> backupNames(db::Db& db) {
    std::vector<std::string> names;
    for (const BackupRecord& r : db::listBackups(db)) names.push_back(r.fileName);
    std::sort(names.begin(), names.end());
    return names;
}

// The copy holds one product and the live books another, so the product names show which books are
// open after each step. The restore at 13:01 keeps the replaced books as a file of that time, and
// undoing it at 13:02 keeps another.
TEST_F(Backups, ARestoreKeepsTheReplacedBooksAndTheHistoryFollowsTheFolder) {
    product("Tシャツ");
    const backup::WrittenBackup copy = backup::createDbBackup(db, files);
    product("キャップ");
    db.exec("DELETE FROM products WHERE name = 'Tシャツ'");
    ASSERT_THAT(productNames(), ::testing::ElementsAre("キャップ"));

    clock.advance(1min);
    backup::restoreDbBackup(db, files, copy.path);
    // The next use opens the restored file, as the relaunched application will.
    EXPECT_THAT(productNames(), ::testing::ElementsAre("Tシャツ"));
    const Json check = db.select("PRAGMA integrity_check");
    EXPECT_EQ(check[0].begin()->get<std::string>(), "ok");
    // The working file a restore uses beside the database must not be left behind.
    EXPECT_FALSE(fs::exists(db.getDbFilePath() + ".restoring"));
    EXPECT_EQ(QFile::permissions(QString::fromStdString(db.getDbFilePath())) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // The restored file knows no record of the backup made from the books it replaced;
    // the history lists it from the folder, marked as such.
    EXPECT_THAT(backupNames(db), ::testing::IsEmpty());
    // Returns true when the history changed. The second call below finds the folder and the
    // records in agreement and returns false.
    EXPECT_TRUE(backup::recordBackupsOnDisk(db, files));
    EXPECT_THAT(backupNames(db),
                ::testing::ElementsAre("korvela-finance-20261214-130000.db",
                                       "korvela-finance-before-restore-20261214-130100.db"));
    EXPECT_FALSE(backup::recordBackupsOnDisk(db, files));
    const auto records = db::listBackups(db);
    const BackupRecord before = records.front();
    ASSERT_TRUE(backup::isPreRestoreBackup(before.fileName));
    EXPECT_EQ(before.kind, "db");
    EXPECT_GT(before.size, 0);

    // And the unwanted restore is undone from it.
    clock.advance(1min);
    // This restore also replaces live books, so it adds the 130200 file expected at the end.
    backup::restoreDbBackup(db, files, before.filePath);
    EXPECT_THAT(productNames(), ::testing::ElementsAre("キャップ"));
    // A record whose file is gone leaves the history.
    backup::recordBackupsOnDisk(db, files);
    // The file vanishes behind the application's back; the next look at the folder has to drop its
    // record and report a change.
    fs::remove(copy.path);
    EXPECT_TRUE(backup::recordBackupsOnDisk(db, files));
    EXPECT_THAT(backupNames(db),
                ::testing::ElementsAre("korvela-finance-before-restore-20261214-130100.db",
                                       "korvela-finance-before-restore-20261214-130200.db"));
}

// A file from before the closing day: the question names the filed records it would change,
// and the closing day stays set after it.
TEST_F(Backups, AFileFromBeforeTheClosingDayKeepsTheClosingDayAndNamesWhatItChanges) {
    const RecordId cap = product("キャップ");
    // The orders cover the different cases: #1 is changed after the backup, #2 stays the same, and
    // #3 is made later and dated after the closing day. Only #1 and the expense should be named.
    const RecordId first = db::createOrder(
        db, {.orderNumber = "#1", .orderDate = "2026-11-10", .items = {{cap, "", 1, 3000}}});
    db::createOrder(
        db, {.orderNumber = "#2", .orderDate = "2026-11-12", .items = {{cap, "", 1, 3000}}});
    const std::string file = backup::createDbBackup(db, files).path;
    db::updateOrder(
        db, first, {.orderNumber = "#1", .orderDate = "2026-11-10", .items = {{cap, "", 2, 3000}}});
    db::createExpense(db, {.expenseDate = "2026-11-05", .amount = 800, .payee = "梱包材店"});
    db::createOrder(
        db, {.orderNumber = "#3", .orderDate = "2026-12-05", .items = {{cap, "", 1, 3000}}});
    domain::FiledBooks filed;
    // Files a unit cost of 900 up to the closing day, so the test can tell that the filed figures
    // survive the restore along with the day.
    filed.costs.push_back({"2026-11-30", {{cap, 900}}});
    db::setClosingDay(db, "2026-11-30", filed);

    // #2 is missing because file and books agree on it, and #3 because 5 December lies after 30
    // November.
    EXPECT_EQ(backup::checkDbBackup(db, file),
              (std::vector<std::string>{"「注文」 #1（2026年11月10日）",
                                        "「経費」 梱包材店（2026年11月5日）"}));
    EXPECT_EQ(db::listOrders(db).size(), 3u);  // a look only

    backup::restoreDbBackup(db, files, file);
    // #3 is gone, as the file did not have it, while the closing day, set after the backup was
    // made, remains.
    EXPECT_EQ(db::listOrders(db).size(), 2u);
    EXPECT_EQ(db::closedThrough(db), "2026-11-30");
    EXPECT_EQ(db::filedBooks(db::listSharedSettings(db)).costs.at(0).unitCosts.at(cap), 900);
    // Without a closing day there is nothing filed to name.
    db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "");
    // The file still differs from the books, but with the day cleared the same check names
    // nothing.
    EXPECT_TRUE(backup::checkDbBackup(db, file).empty());
}

// A copy taken while its books were open has its last changes in the journal beside it:
// they come along.
TEST_F(Backups, TheLastChangesInAJournalBesideTheFileAreRestoredToo) {
    product("Tシャツ");
    const std::string dir = backup::ensureBackupsDir(db, files);
    const std::string sound = backup::createDbBackup(db, files).path;
    const std::string open = dir + "/open.db", copied = dir + "/copied.db";
    fs::copy_file(sound, open);
    sqlite3* books = nullptr;
    // Turning automatic checkpoints off keeps the inserted product in the journal; otherwise
    // SQLite could move it into the main file and the test would prove nothing.
    ASSERT_EQ(sqlite3_open(open.c_str(), &books), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(books,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                           " INSERT INTO products (id, name) VALUES (42, 'キャップ');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(fs::exists(open + "-wal"));
    // Both files are copied while the connection is open, because closing the last connection
    // checkpoints the WAL and deletes it.
    fs::copy_file(open, copied);
    fs::copy_file(open + "-wal", copied + "-wal");
    sqlite3_close(books);

    backup::restoreDbBackup(db, files, copied);
    EXPECT_THAT(productNames(), ::testing::UnorderedElementsAre("Tシャツ", "キャップ"));
}

// The record gate's table at the database file's door: a row a form would refuse, written
// into a file by hand, keeps the whole file out, named, and the books stay as they were.
TEST_F(Backups, EveryBadRowOfTheGatesTableInAFileKeepsTheFileOut) {
    // Puts rows into the tables a bad value may be aimed at, since the UPDATE below needs an
    // existing row to spoil.
    const RecordId cap = product("キャップ");
    db::replaceCostItems(db, cap, {{"本体", 900}});
    db::createBatch(db, {cap, "初回", 10, "", {{"製造", 9000}}});
    db::createOrder(
        db, {.orderNumber = "#1", .orderDate = "2026-12-01", .items = {{cap, "", 1, 3000}}});
    db::createExpense(db, {.expenseDate = "2026-12-02", .amount = 500});
    db::createInventoryEntry(db, {.productId = cap, .entryDate = "2026-12-03", .quantity = 4});
    db::createDraw(db, {.drawDate = "2026-12-04", .amount = 1000});
    const std::string dir = backup::ensureBackupsDir(db, files);
    const std::string sound = backup::createDbBackup(db, files).path;
    const std::vector<std::string> before = productNames();
    int n = 0;
    for (const BadRow& bad : badRows()) {
        const Json& v = bad.value;
        // What SQLite's own types turn into a sound value, or its schema refuses, cannot
        // stand in a file.
        const bool keyed = bad.table == "settings" || bad.table == "shared_settings";
        // For example, the text "12" put into an INTEGER column is stored as the number 12, which
        // is no longer a bad value. Key and value tables keep their text, so such strings are
        // still tried there.
        if (v.is_boolean() || v.is_null() ||
            (!keyed && v.is_string() && !v.get<std::string>().empty() &&
             v.get<std::string>().find_first_not_of("0123456789") == std::string::npos))
            continue;
        const std::string file = dir + "/bad-" + std::to_string(++n) + ".db";
        fs::copy_file(sound, file);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        // A keyed table gets its row inserted or replaced, with the field's name as the key; any
        // other table has the field overwritten in its first row.
        const std::string sql =
            keyed ? "INSERT OR REPLACE INTO " + bad.table +
                        " (key, value, updated_at) VALUES (?2, ?1, '2026-12-01T00:00:00.000Z')"
                  : "UPDATE " + bad.table + " SET " + bad.column + " = ?1 WHERE rowid = (SELECT" +
                        " MIN(rowid) FROM " + bad.table + ")";
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // Binds by the value's JSON type, so that text stays text and a fraction stays a fraction;
        // arrays and objects go in as their JSON text.
        if (v.is_string())
            sqlite3_bind_text(stmt, 1, v.get_ref<const std::string&>().c_str(), -1,
                              SQLITE_TRANSIENT);
        else if (v.is_number_integer())
            sqlite3_bind_int64(stmt, 1, v.get<std::int64_t>());
        else if (v.is_number_float())
            sqlite3_bind_double(stmt, 1, v.get<double>());
        else
            sqlite3_bind_text(stmt, 1, v.dump().c_str(), -1, SQLITE_TRANSIENT);
        // The UPDATE has no second placeholder. SQLite then answers this call with a range error,
        // which is ignored and does not affect the step.
        sqlite3_bind_text(stmt, 2, bad.column.c_str(), -1, SQLITE_TRANSIENT);
        const int stepped = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        sqlite3_close(raw);
        if (stepped != SQLITE_DONE) continue;  // a CHECK of the schema holds it out already

        // Stays as it is if nothing is thrown, so a file that gets in fails the comparison below
        // with a readable word.
        std::string refusal = "restored";
        try {
            backup::restoreDbBackup(db, files, file);
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        const std::string where = bad.table + "." + bad.column;
        EXPECT_THAT(refusal, ::testing::StartsWith("このバックアップの" +
                                                   db::recordTableLabel(bad.table) + "の"))
            << where;
        EXPECT_THAT(refusal, ::testing::HasSubstr(bad.message)) << where;
        EXPECT_EQ(productNames(), before) << where;
    }
    // Guards against a loop that skips nearly everything and passes. The count includes files
    // whose change a CHECK refused.
    EXPECT_GT(n, 20);
}

// Builds a folder of unsuitable files, each spoiled in one way, and expects a particular message
// for each. After each attempt the product is still there, no pre-restore copy has been made and
// no working file remains.
TEST_F(Backups, AFileThatIsNotASoundBackupOfTheseBooksChangesNothing) {
    product("Tシャツ");
    const std::string dir = backup::ensureBackupsDir(db, files);
    const std::string sound = backup::createDbBackup(db, files).path;
    // Only the record goes; the file itself stays as the source of the copies below.
    db::deleteBackupRecord(db, db::listBackups(db).front().id);
    const auto at = [&](const std::string& name) { return dir + "/" + name; };
    {
        // Writes the 16-byte SQLite signature, 15 characters and a zero byte, followed by filler:
        // the file looks like a database from its first bytes only. The zero is added as a string
        // of its own because a literal would end at it.
        std::ofstream out(at("broken.db"), std::ios::binary);
        out << "SQLite format 3" << std::string(1, '\0') << std::string(5000, 'x');
    }
    // SQLite takes a file of zero length for an empty database, so the expected answer is that it
    // is not a backup of these books, rather than that it is broken.
    std::ofstream(at("empty.db")).close();
    sqlite3Tool(at("other.db"), "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('x');");
    fs::copy_file(sound, at("newer.db"));
    sqlite3Tool(at("newer.db"),
                "INSERT INTO _korvela_migrations (version, description, success, checksum, "
                "duration_ms) VALUES (99, 'later', 1, 'x', 0);");
    // A sound file whose index no longer matches its rows: SQLite reads it, its check does not.
    fs::copy_file(sound, at("damaged.db"));
    // The index was filled from column a, where the row holds 1, but now claims to cover b, where
    // the row holds 2. Only a comparison of index and rows can notice.
    sqlite3Tool(at("damaged.db"),
                "CREATE TABLE t (a, b); CREATE INDEX t_a ON t (a); INSERT INTO t VALUES (1, 2);"
                " PRAGMA writable_schema = ON;"
                " UPDATE sqlite_master SET sql = 'CREATE INDEX t_a ON t (b)' WHERE name = 't_a';");
    // The app's migrations and all but one of its tables.
    fs::copy_file(sound, at("lookalike.db"));
    sqlite3Tool(at("lookalike.db"), "DROP TABLE products;");
    // Files that would change what later writes do, or whose records lie about their making.
    const std::vector<std::pair<std::string, std::string>> altered = {
        {"trigger.db",
         "CREATE TRIGGER tenfold AFTER INSERT ON order_items BEGIN UPDATE order_items SET"
         " unit_price = unit_price * 10 WHERE id = NEW.id; END;"},
        {"uncaptured.db", "DROP TRIGGER trg_expenses_upsert;"},
        {"view.db", "DROP VIEW sales; CREATE VIEW sales AS SELECT 1 AS id;"},
        {"column.db", "ALTER TABLE products ADD COLUMN extra TEXT;"},
        {"checksum.db", "UPDATE _korvela_migrations SET checksum = 'x' WHERE version = 3;"},
        {"failed.db", "UPDATE _korvela_migrations SET success = 0 WHERE version = 8;"},
    };
    for (const auto& [name, sql] : altered) {
        fs::copy_file(sound, at(name));
        sqlite3Tool(at(name), sql);
    }
    // Opening a FIFO for reading waits until someone writes, so a restore that opened it without
    // looking at its type first could hang here.
    ASSERT_EQ(mkfifo(at("fifo.db").c_str(), 0600), 0);
    fs::create_directory(at("folder.db"));
    // The link leads to a sound backup, so its refusal can only come from being a link.
    fs::create_symlink(sound, at("link.db"));

    // The first four share one message: whatever is not a regular file counts as not found. The
    // later messages name the object or the migration that differs.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.db", "バックアップファイルが見つかりません"},
        {"fifo.db", "バックアップファイルが見つかりません"},
        {"folder.db", "バックアップファイルが見つかりません"},
        {"link.db", "バックアップファイルが見つかりません"},
        {"broken.db", "バックアップファイルが壊れています"},
        {"damaged.db", "バックアップファイルが壊れています"},
        {"lookalike.db", "KORVELA Financeのバックアップファイルではありません"},
        {"trigger.db",
         "このバックアップはアプリが作るデータベースの形と違うため戻せません（"
         "アプリにないトリガー「tenfold」があります）"},
        {"uncaptured.db",
         "このバックアップはアプリが作るデータベースの形と違うため戻せません（"
         "トリガー「trg_expenses_upsert」がありません）"},
        {"view.db",
         "このバックアップはアプリが作るデータベースの形と違うため戻せません（"
         "ビュー「sales」の形が違います）"},
        {"column.db",
         "このバックアップはアプリが作るデータベースの形と違うため戻せません（"
         "表「products」の形が違います）"},
        {"checksum.db",
         "このバックアップはアプリが作るデータベースの形と違うため戻せません（"
         "移行の記録 3 がアプリのものと違います）"},
        {"failed.db",
         "このバックアップはアプリが作るデータベースの形と違うため戻せません（"
         "移行の記録 8 が失敗のままです）"},
        {"empty.db", "KORVELA Financeのバックアップファイルではありません"},
        {"other.db", "KORVELA Financeのバックアップファイルではありません"},
        {"newer.db", "このバックアップは新しいバージョンのアプリで作られています"},
    };
    for (const auto& [name, said] : cases) {
        try {
            backup::restoreDbBackup(db, files, at(name));
            // Reached only when the restore did not throw, which for these files is itself the
            // failure.
            ADD_FAILURE() << name << " was restored";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith(said)) << name;
        }
        EXPECT_THAT(productNames(), ::testing::ElementsAre("Tシャツ")) << name;
        // Nothing was replaced, so nothing was kept either.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_FALSE(backup::isPreRestoreBackup(entry.path().filename().string())) << name;
        EXPECT_FALSE(fs::exists(db.getDbFilePath() + ".restoring")) << name;
    }
    // The source may only come from the application's folder.
    EXPECT_THROW(backup::restoreDbBackup(db, files, "/etc/hostname"), std::runtime_error);
    EXPECT_THAT(productNames(), ::testing::ElementsAre("Tシャツ"));
}

// ---- JSON ------------------------------------------------------------------------------

class JsonBackups : public Backups {
protected:
    // Gives the tables one row or more, so that a table forgotten by the backup or the restore
    // shows up. The memo holds a line break and quotes to exercise JSON escaping.
    void SetUp() override {
        const RecordId tee = product("Tシャツ");
        db::replaceCostItems(db, tee, {{"本体", 1500}});
        db::createBatch(db, {tee, "第1ロット", 10, "", {{"印刷", 3000}}});
        db::createOrder(db, {.orderNumber = "#1",
                             .orderDate = "2026-12-01",
                             .memo = "改行\nと\"引用\"",
                             .items = {{tee, "", 2, 4400}}});
        db::createExpense(db, {.expenseDate = "2026-12-02", .amount = 3300, .categoryId = 7});
        db::createInventoryEntry(db, {.productId = tee, .entryDate = "2026-12-03", .quantity = 5});
        db::createDraw(db, {.drawDate = "2026-12-04", .amount = 50000});
        db::setSharedSetting(db, "draw_plan_monthly", "300000");
    }
    // A fresh backup's tables double as a snapshot of the books; the tests compare two of them to
    // show that nothing, or only the expected part, changed.
    Json tables() { return backup::buildJsonBackup(db)["tables"]; }
    // Every row with updated_at left out: the restore renews it on synced tables.
    static Json withoutUpdatedAt(Json tables) {
        // The parameter is a copy, so the caller's snapshot keeps its time stamps.
        for (auto& [name, rows] : tables.items())
            for (Json& row : rows) row.erase("updated_at");
        return tables;
    }
    // Gives the message of a refused restore, or "restored" when it went through, so that either
    // outcome can be compared as text.
    std::string refusal(const Json& file) {
        try {
            backup::restoreJsonBackup(db, file);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "restored";
    }
};

// Saves the books, then disturbs them in several ways: rows deleted, rows added and a setting
// changed. The restore has to undo each kind. It starts from the written text rather than the JSON
// in memory, so writing and parsing are covered too.
TEST_F(JsonBackups, ARoundTripReproducesEveryRowDrawsAndThePlan) {
    // The journal register goes along: after a move by JSON nothing is exported twice.
    domain::JournalEntry written;
    written.date = "2026-12-01";
    written.recordId = 5;
    written.memo = "注文 #1";
    written.debit = {{"売掛金", 1000}};
    written.credit = {{"売上高", 1000}};
    db::recordJournalExport(db, {"yayoi", "2026-12-01", "2026-12-01", 1},
                            {{domain::JournalSource::Order, 5, "add", "v1", written}});
    const Json file = backup::buildJsonBackup(db);
    const std::string text = backup::jsonBackupText(file);
    // Fixes the start of the text: the app's name is the first key, indented by two spaces. The 31
    // characters end one space into the third line.
    EXPECT_EQ(text.substr(0, 31), "{\n  \"app\": \"KORVELA-FINANCE\",\n ");
    const Json before = file["tables"];
    db.exec("DELETE FROM orders");
    db::deleteJournalExport(db, db::listJournalExports(db).at(0).id);
    product("あとから");
    db::createDraw(db, {.drawDate = "2026-12-05", .amount = 1});
    db::setSharedSetting(db, "draw_plan_monthly", "1");

    backup::restoreJsonBackup(db, backup::parseJsonBackupText(text));
    const Json after = tables();
    // The time stamps are left out on both sides; all other columns must match exactly.
    EXPECT_EQ(withoutUpdatedAt(after), withoutUpdatedAt(before));
    EXPECT_EQ(after["settings"], before["settings"]);  // not synced: kept as written
    EXPECT_EQ(db::listDraws(db).size(), 1u);
    EXPECT_EQ(db::listSharedSettings(db).at("draw_plan_monthly"), "300000");
    EXPECT_EQ(after["journal_exports"].size(), 1u);
    const db::JournalWrittenBook book = db::journalWritten(db, "yayoi");
    ASSERT_EQ(book.records.size(), 1u);
    // The whole entry has to come back, not just a mark that it was exported.
    EXPECT_EQ(book.records.begin()->second.entry, written);
}

TEST_F(JsonBackups, AFileFromBeforeDrawsLeavesDrawsAndThePlanAlone) {
    Json file = backup::buildJsonBackup(db);
    // These two tables may be absent from a file, whereas a file without expenses is refused in a
    // later test. Absent means left alone, not emptied.
    file["tables"].erase("draws");
    file["tables"].erase("shared_settings");
    db::createDraw(db, {.drawDate = "2026-12-05", .amount = 1});
    backup::restoreJsonBackup(db, file);
    // Two draws: the one from SetUp and the one made after the backup, which a restore of an empty
    // table would have removed.
    EXPECT_EQ(db::listDraws(db).size(), 2u);
    EXPECT_EQ(db::listSharedSettings(db).at("draw_plan_monthly"), "300000");
}

TEST_F(JsonBackups, AFileFromBeforeShopIdentitiesKeepsItsImportsFromBeingImportedAgain) {
    db::createOrder(db, {.orderNumber = "#1046",
                         .orderDate = "2026-12-05",
                         .channel = "Shopify",
                         .paymentMethod = "Shopify Payments",
                         .memo = "Shopify CSVから取り込み"});
    Json file = backup::buildJsonBackup(db);
    // Removes the two columns from each order, which gives the file its earlier form.
    for (Json& row : file["tables"]["orders"]) {
        row.erase("shop_order_id");
        row.erase("shop_order_name");
    }
    backup::restoreJsonBackup(db, file);
    // Only the imported order is given a shop name, taken from its order number; the order from
    // SetUp, entered by hand, must stay without one.
    EXPECT_EQ(db.select("SELECT order_number FROM orders WHERE shop_order_name IS NOT NULL").dump(),
              R"([{"order_number":"#1046"}])");
    // A file of this version restores the identities as they are.
    db.exec("UPDATE orders SET shop_order_id = '5046' WHERE order_number = '#1046'");
    // The id 5046 must survive: filling in identities is for files that lack the columns.
    backup::restoreJsonBackup(db, backup::buildJsonBackup(db));
    EXPECT_EQ(db.select("SELECT shop_order_id FROM orders WHERE order_number = '#1046'").dump(),
              R"([{"shop_order_id":"5046"}])");
}

// The file has its orders emptied and the books gain a product, so the two counts differ in both
// tables: products go from 2 to 1 and orders from 1 to 0. Draws stay at 1.
TEST_F(JsonBackups, TheCheckCountsWhatEachTableHoldsNowAndAfter) {
    Json file = backup::buildJsonBackup(db);
    file["tables"]["orders"] = Json::array();
    product("あとから");
    using Counts = std::pair<std::int64_t, std::int64_t>;  // now, after
    std::map<std::string, Counts> counts;
    for (const backup::JsonRestoreTable& t : backup::checkJsonBackup(db, file))
        counts[t.table] = {t.now, t.restored};
    EXPECT_EQ(counts.at("products"), Counts(2, 1));
    EXPECT_EQ(counts.at("orders"), Counts(1, 0));
    EXPECT_EQ(counts.at("draws"), Counts(1, 1));
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM products")[0]["n"], 2);  // nothing written
}

// Closes the books through 2 December and offers a file that differs on both sides of that day.
// Rows dated up to and including the day stay as filed, and the file's versions of them are
// listed; later rows come from the file.
TEST_F(JsonBackups, TheClosedBooksStayAsFiledAndTheFilesRowsOfThemAreListed) {
    db::createDraw(db, {.drawDate = "2026-11-20", .amount = 9000});
    Json file = backup::buildJsonBackup(db);
    Json& t = file["tables"];
    t["orders"][0]["memo"] = "古い";
    // Order #0 exists only in the file, with a line of its own, and falls into the closed time.
    // Neither the order nor its line may get in.
    Json older = t["orders"][0];
    older["id"] = 900;
    older["order_number"] = "#0";
    older["order_date"] = "2026-11-30";
    t["orders"].push_back(older);
    Json line = t["order_items"][0];
    line["id"] = 901;
    line["order_id"] = 900;
    t["order_items"].push_back(line);
    t["expenses"][0]["amount"] = 1;
    for (Json& draw : t["draws"])  // after the closing day: restored; before it: kept
        draw["amount"] = draw["draw_date"] == "2026-12-04" ? 7 : 1;
    const RecordId tee = db::listProducts(db)[0].id;
    // Made after the file was built, so the file lacks it. Being in the closed time it must
    // survive, but it is not listed, since the list names the file's rows.
    db::createOrder(db,
                    {.orderNumber = "#3", .orderDate = "2026-11-15", .items = {{tee, "", 1, 100}}});
    // What the day filed stays too, whatever the file holds.
    domain::FiledBooks filedBooks;
    filedBooks.costs.push_back({"2026-12-02", {{tee, 1200}}});
    db::setClosingDay(db, "2026-12-02", filedBooks);
    // The file's empty filing carries a later time stamp than the books, so a rule by which the
    // newest value wins would let it through.
    t["shared_settings"].push_back(
        {{"key", "filed_books"}, {"value", "{}"}, {"updated_at", "2027-01-01T00:00:00.000Z"}});
    const Json filed = tables();

    std::vector<std::string> listed;
    std::map<std::string, std::int64_t> after;
    for (const backup::JsonRestoreTable& table : backup::checkJsonBackup(db, file)) {
        listed.insert(listed.end(), table.closedRows.begin(), table.closedRows.end());
        after[table.table] = table.restored;
    }
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "「注文」 #1（2026年12月1日）", "「注文」 #0（2026年11月30日）",
                          "「経費」（2026年12月2日）", "「ねん出」（2026年11月20日）"}));
    // The file also holds two orders, #1 and #0, so the count alone would not tell them apart; the
    // order numbers are compared after the restore.
    EXPECT_EQ(after["orders"], 2);  // #1 as filed and #3
    EXPECT_EQ(after["order_items"], 2);

    backup::restoreJsonBackup(db, file);
    const Json now = tables();
    std::set<std::string> numbers;
    for (const Order& order : db::listOrders(db)) {
        numbers.insert(order.orderNumber);
        // One line each shows that lines were neither lost nor doubled when kept and restored
        // orders were put together.
        EXPECT_EQ(order.items.size(), 1u) << order.orderNumber;
        if (order.orderNumber == "#1") {
            EXPECT_EQ(order.memo, "改行\nと\"引用\"");
        }
    }
    EXPECT_EQ(numbers, (std::set<std::string>{"#1", "#3"}));
    EXPECT_EQ(withoutUpdatedAt({{"e", now["expenses"]}}),
              withoutUpdatedAt({{"e", filed["expenses"]}}));
    std::map<std::string, Yen> draws;
    for (const Draw& draw : db::listDraws(db)) draws[draw.drawDate] = draw.amount;
    // The draw of 20 November keeps its 9000 although the file says 1; that of 4 December takes
    // the file's 7.
    EXPECT_EQ(draws, (std::map<std::string, Yen>{{"2026-11-20", 9000}, {"2026-12-04", 7}}));
    EXPECT_EQ(db::closedThrough(db), "2026-12-02");  // the file held no closing day
    const domain::FiledBooks kept = db::filedBooks(db::listSharedSettings(db));
    ASSERT_EQ(kept.costs.size(), 1u);
    EXPECT_EQ(kept.costs[0].through, "2026-12-02");
    EXPECT_EQ(kept.costs[0].unitCosts.at(tee), 1200);
}

TEST_F(JsonBackups, TheRestoreQueuesNoDeleteForARowItWritesBack) {
    const Json file = backup::buildJsonBackup(db);
    product("あとから");
    // Remembers the highest queue id, so that only the entries caused by the restore are examined.
    const std::int64_t marker = db.select("SELECT MAX(id) AS id FROM sync_outbox")[0]["id"];
    // Moves the time on, so that the restore's time stamps differ from those of the original rows.
    clock.advance(1h);
    backup::restoreJsonBackup(db, file);

    const Json queued = db.select(
        "SELECT entity_table, entity_id, op, changed_at, json_extract(payload, '$.updated_at') "
        "AS updated FROM sync_outbox WHERE id > ? ORDER BY id",
        Json::array({marker}));
    std::string lastDelete;
    int deletes = 0;
    for (const Json& row : queued) {
        if (row["op"] == "delete") {
            ++deletes;
            // The time stamps are text in a form that sorts by time, so the greater string is the
            // later moment.
            lastDelete = std::max(lastDelete, row["changed_at"].get<std::string>());
        }
    }
    EXPECT_EQ(deletes, 1);  // only the product made after the backup
    for (const Json& row : queued) {
        if (row["op"] == "upsert") {
            // The comparison is strict: a row written back must carry a time after the last
            // delete, not the same one.
            EXPECT_GT(row["updated"].get<std::string>(), lastDelete) << row;
        }
    }
}

TEST_F(JsonBackups, EveryRefusalLeavesTheBooksUnchanged) {
    const Json before = tables();
    Json good = backup::buildJsonBackup(db);
    // Applies one change to a copy of the good file, so each case has exactly one thing wrong and
    // the cases do not affect each other.
    const auto with = [&](const std::function<void(Json&)>& change) {
        Json file = good;
        change(file);
        return file;
    };
    const std::string shape = "JSONバックアップの形式が正しくありません（";
    // 2^63 − 1 and beyond would be stored as −2^63 or a float and wreck every total.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::array({1, 2}), shape + "全体がオブジェクトではありません）"},
        {Json(42), shape + "全体がオブジェクトではありません）"},
        {Json{{"app", "OTHER"}, {"tables", good["tables"]}},
         "KORVELA Financeのバックアップファイルではありません"},
        // Malformed tables once emptied every table and reported success.
        {Json{{"app", "KORVELA-FINANCE"}}, shape + "「tables」がオブジェクトではありません）"},
        {with([](Json& f) { f["tables"] = Json::array(); }),
         shape + "「tables」がオブジェクトではありません）"},
        {with([](Json& f) { f["tables"] = "x"; }),
         shape + "「tables」がオブジェクトではありません）"},
        {with([](Json& f) { f["tables"]["orders"] = Json::object(); }),
         shape + "「注文」が配列ではありません）"},
        {with([](Json& f) { f["tables"]["products"] = nullptr; }),
         shape + "「商品」が配列ではありません）"},
        {with([](Json& f) { f["tables"].erase("expenses"); }), shape + "「経費」がありません）"},
        {with([](Json& f) { f["tables"]["orders"].push_back(7); }),
         shape + "「注文」の2行目がオブジェクトではありません）"},
        {with([](Json& f) { f["tables"]["products"][0]["nmae"] = "x"; }),
         "「商品」の1行目: 不明な列「nmae」があります"},
        {with([](Json& f) { f["tables"]["order_items"][0]["unit_price"] = 9223372036854775807LL; }),
         "「注文明細」の1行目: 単価が範囲外です（9223372036854775807）"},
        {with([](Json& f) { f["tables"]["expenses"][0]["amount"] = "99999999999999999999"; }),
         "「経費」の1行目: 金額が整数ではありません（99999999999999999999）"},
        {with([](Json& f) {
             // Each number is accepted alone; only their product, 999,999,890,000,001, is out of
             // range. The message about the line's amount shows that the multiplication is checked
             // as well.
             f["tables"]["order_items"][0]["quantity"] = 9999999;
             f["tables"]["order_items"][0]["unit_price"] = 99999999;
         }),
         "「注文明細」の1行目: 明細の金額（数量×単価）が範囲外です"},
        {with([](Json& f) { f["tables"]["draws"][0]["amount"] = 100'000'000'000; }),
         "「ねん出」の1行目: 金額が範囲外です（100000000000）"},
    };
    for (const auto& [file, message] : cases) {
        // The full message is compared, and the snapshot includes updated_at, so even rewriting a
        // row unchanged would be noticed.
        EXPECT_EQ(refusal(file), message);
        EXPECT_EQ(tables(), before);
    }
}

// The record gate's table: each bad value in a file's row is refused before the question,
// naming the table, the row and the field, and the books stay as they were.
TEST_F(JsonBackups, EveryBadRowOfTheGatesTableIsRefusedBeforeAnythingIsWritten) {
    const Json before = tables();
    const Json good = backup::buildJsonBackup(db);
    for (const BadRow& bad : badRows()) {
        Json file = good;
        Json& rows = file["tables"][bad.table];
        // Looks for the first row that can take the bad value; in a keyed table that is the row
        // with the matching key.
        std::size_t at = 0;
        while (at < rows.size() && !putBadValue(bad, rows[at])) ++at;
        if (at == rows.size()) {  // a keyed table without the key: the file adds it
            rows.push_back({{"key", bad.column}, {"updated_at", "2026-12-01T00:00:00.000Z"}});
            putBadValue(bad, rows.back());
        }
        // The index starts at 0 and the message counts from 1, so index 0 is expected as row 1.
        const std::string where =
            db::recordTableLabel(bad.table) + "の" + std::to_string(at + 1) + "行目: ";
        // Stays empty if the check lets the file through, and the comparison with the expected
        // start then fails.
        std::string checked;
        try {
            backup::checkJsonBackup(db, file);
        } catch (const std::exception& e) {
            checked = e.what();
        }
        EXPECT_THAT(checked, ::testing::StartsWith(where)) << bad.table << "." << bad.column;
        EXPECT_THAT(checked, ::testing::HasSubstr(bad.message)) << bad.table << "." << bad.column;
        // The restore must refuse by itself and in the same words, even when no check came before
        // it.
        EXPECT_EQ(refusal(file), checked);
        EXPECT_EQ(tables(), before) << bad.table << "." << bad.column;
    }
}

// A file of a later version, or with a table this version does not know, is refused whole.
TEST_F(JsonBackups, ALaterFileOrAnUnknownTableIsRefused) {
    const Json before = tables();
    Json newer = backup::buildJsonBackup(db);
    // One above the current version is enough to be refused, so the limit is the exact version.
    newer["schemaVersion"] = backup::JSON_BACKUP_SCHEMA_VERSION + 1;
    EXPECT_EQ(refusal(newer), "このバックアップは新しいバージョンのアプリで作られています");
    Json unknown = backup::buildJsonBackup(db);
    unknown["tables"]["events"] = Json::array({{{"id", 1}}});
    EXPECT_EQ(refusal(unknown), "不明なテーブル「events」があります");
    Json odd = backup::buildJsonBackup(db);
    // The text "1" is refused although it reads like a valid number: the field must be a number by
    // type.
    odd["schemaVersion"] = "1";
    EXPECT_EQ(refusal(odd),
              "JSONバックアップの形式が正しくありません（「schemaVersion」が正しくありません）");
    EXPECT_EQ(tables(), before);
    // A file without the field is one of the first version.
    Json first = backup::buildJsonBackup(db);
    first.erase("schemaVersion");
    // This restore does go through, so it comes after the comparison with the earlier snapshot.
    EXPECT_EQ(refusal(first), "restored");
}

TEST_F(JsonBackups, BrokenOrDeeplyNestedTextIsRefusedWhileReading) {
    const std::string text = backup::jsonBackupText(backup::buildJsonBackup(db));
    // Parses only, without touching the books, and returns "parsed" when the text was accepted.
    const auto refusedText = [](const std::string& t) {
        try {
            backup::parseJsonBackupText(t);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("parsed");
    };
    // The first 80 characters break off within the fourth line, and the message has to point
    // there.
    EXPECT_EQ(refusedText(text.substr(0, 80)),
              "JSONファイルを読めません（4行目付近が壊れています）");
    // 100,000 nested arrays, read on a small stack as a background thread may have.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string result;
    QThread* reader = QThread::create([&] { result = refusedText(deep); });
    // 512 KiB for 100,000 levels leaves about 5 bytes a level, so a parser that calls itself for
    // each one would overflow the stack. The depth has to be refused early.
    reader->setStackSize(512 * 1024);
    reader->start();
    // The thread writes into result by reference, so it must have ended before result is read and
    // the thread object is deleted.
    reader->wait();
    delete reader;
    EXPECT_EQ(result, "JSONバックアップの形式が正しくありません（入れ子が深すぎます）");
}

}  // namespace
}  // namespace korvela::testing
