/*
 * Tests the SQL commands from the caller's side, through SqlDatabase or by invoking the bridge
 * directly, on a real SQLite file. The fixture loads the test database and creates one table, and
 * each test has a host and file of its own. Values go in as JSON and come back as JSON rows or
 * through a row cursor, so a good part of the checks is about what the conversion keeps, changes
 * or refuses. The rest covers transactions, refused statements, closing and reloading, threads,
 * and statements reused between calls.
 */
#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <cmath>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConnectionPool.h"
#include "HostError.h"
#include "SqlDatabase.h"
#include "TestHost.h"

using korvela::Json;
using korvela::host::HostError;
using korvela::host::SqlDatabase;
using korvela::testing::TEST_DB;
using korvela::testing::TestHost;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using korvela::testing::errorOf;

namespace {

// The host must be declared above the database object, which works through the host's bridge and
// is destroyed first.
class SqlServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Commands on a database that is not loaded fail, so this comes before the table is
        // created. `label` is UNIQUE to give the tests an easy way to make a statement fail.
        // `anything` has no declared type, so SQLite stores a value there in the type it was bound
        // with.
        db.load(TEST_DB);
        db.execute(
            "CREATE TABLE items (id INTEGER PRIMARY KEY, n INTEGER, label TEXT UNIQUE, anything)");
    }

    // Takes a list of pairs, each of SQL text and an array of its values. The command is invoked
    // by name, and the list runs as one transaction.
    Json transaction(const Json& statements) {
        return t.bridge().invoke("run_transaction", {{"db", TEST_DB}, {"statements", statements}});
    }

    std::int64_t count() {
        return db.select("SELECT COUNT(*) AS c FROM items")[0]["c"].get<std::int64_t>();
    }

    TestHost t;
    SqlDatabase db{t.bridge()};
};

}  // namespace

TEST_F(SqlServiceTest, LoadCreatesTheFileInTheConfigurationFolder) {
    // The object keeps the URL it was loaded with, not the path of the file behind it.
    EXPECT_EQ(db.path(), TEST_DB);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(t.configPath(QStringLiteral("test.db")))));
}

TEST_F(SqlServiceTest, LoadRefusesOtherSchemes) {
    EXPECT_EQ(errorOf([&] { db.load("postgres://localhost/x"); }),
              "invalid connection url: postgres://localhost/x");
}

// `storedType` is what SQLite's typeof() gives for the stored value, `readBack` the JSON value
// that a select returns for it.
struct BindingCase {
    const char* name;
    Json value;
    const char* storedType;
    Json readBack;
};

TEST_F(SqlServiceTest, BindsEachJsonTypeByTheBindingRules) {
    // Numbers are bound as floating point even when whole, so 12345 is kept as a real in a column
    // without a type. Booleans become the words `true` and `false`, and arrays and objects their
    // compact JSON text. A text value stays as it is, without quotes around it.
    const std::vector<BindingCase> cases = {
        {"null", nullptr, "null", nullptr},
        {"text", "東京", "text", "東京"},
        {"whole number", 12345, "real", 12345.0},
        {"fraction", 1.25, "real", 1.25},
        {"true", true, "text", "true"},
        {"false", false, "text", "false"},
        {"array", Json::array({1, "a"}), "text", R"([1,"a"])"},
        {"object", Json{{"7", 0.5}}, "text", R"({"7":0.5})"},
    };
    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the row inserted next as the only one, so the select can take row 0.
        db.execute("DELETE FROM items");
        db.execute("INSERT INTO items (anything) VALUES (?)", Json::array({c.value}));
        const Json row = db.select("SELECT typeof(anything) AS type, anything FROM items")[0];
        EXPECT_EQ(row["type"], c.storedType);
        EXPECT_EQ(row["anything"], c.readBack);
    }
}

TEST_F(SqlServiceTest, WholeNumbersBecomeIntegersInIntegerColumnsAndMatchKeys) {
    // Both values are bound as floating point, but the columns are declared INTEGER, so SQLite
    // turns 12345.0 into the integer 12345. The comparison with the key in the select below works
    // for the same reason.
    db.execute("INSERT INTO items (id, n) VALUES (?, ?)", Json::array({12345, 7}));
    const Json rows = db.select("SELECT id, n FROM items WHERE id = ?", Json::array({12345}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["id"].is_number_integer());
    EXPECT_EQ(rows[0]["id"], 12345);
    EXPECT_TRUE(rows[0]["n"].is_number_integer());
    // A record identifier near 2^53 survives the trip exactly.
    const std::int64_t big = (std::int64_t{1} << 53) - 1;
    // 2^53 - 1 is 9007199254740991. A double holds whole numbers up to that size exactly, so the
    // way through floating point loses nothing.
    db.execute("INSERT INTO items (id) VALUES (?)", Json::array({big}));
    EXPECT_EQ(db.select("SELECT id FROM items WHERE id = ?", Json::array({big}))[0]["id"], big);
}

TEST_F(SqlServiceTest, ExecuteReportsChangedRowsAndTheNewRowId) {
    const auto inserted = db.execute("INSERT INTO items (id, label) VALUES (41, 'a')");
    EXPECT_EQ(inserted.rowsAffected, 1);
    // `id` is an INTEGER PRIMARY KEY and therefore the row id itself, so the chosen 41 comes back.
    EXPECT_EQ(inserted.lastInsertId, 41);
    // An update that matches no row is no error; it reports 0.
    EXPECT_EQ(db.execute("UPDATE items SET n = 1 WHERE id = 999").rowsAffected, 0);
    EXPECT_EQ(db.execute("UPDATE items SET n = 1").rowsAffected, 1);
}

TEST_F(SqlServiceTest, SelectKeysRowsByColumnNameOrAliasInColumnOrder) {
    db.execute("INSERT INTO items (id, n, label) VALUES (1, 2, 'x')");
    const Json rows = db.select("SELECT label AS name, n * 2 AS doubled, id FROM items");
    ASSERT_EQ(rows.size(), 1u);
    // The rows are compared as text because the order of the keys is part of the promise: the
    // order of the columns in the query, not an alphabetical one.
    EXPECT_EQ(rows[0].dump(), R"({"name":"x","doubled":4,"id":1})");
    EXPECT_TRUE(db.select("SELECT * FROM items WHERE id = 99").empty());
    // A name used twice keeps its first place and its last value.
    EXPECT_EQ(db.select("SELECT 1 AS a, 2 AS b, 3 AS a")[0].dump(), R"({"a":3,"b":2})");
}

TEST_F(SqlServiceTest, DatabaseErrorsPassThroughUnchanged) {
    db.execute("INSERT INTO items (label) VALUES ('a')");
    // The text is SQLite's own, with nothing put before it. The transaction command differs here
    // and adds `statement failed: `.
    EXPECT_EQ(errorOf([&] { db.execute("INSERT INTO items (label) VALUES ('a')"); }),
              "UNIQUE constraint failed: items.label");
    EXPECT_THAT(errorOf([&] { db.select("SELEC 1"); }), HasSubstr("syntax error"));
    // `x'00'` is a blob literal. Reading one is refused with an error instead of being turned into
    // some JSON value.
    EXPECT_EQ(errorOf([&] { db.select("SELECT x'00' AS b"); }), "unsupported datatype: BLOB");
}

TEST_F(SqlServiceTest, ConnectionsEnforceForeignKeys) {
    db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    db.execute(
        "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id))");
    // SQLite sets foreign key enforcement for each connection separately, and usually leaves it
    // off by default. This insert would succeed on a connection that had not switched it on.
    EXPECT_EQ(errorOf([&] { db.execute("INSERT INTO child (parent_id) VALUES (5)"); }),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(db.select("PRAGMA journal_mode")[0]["journal_mode"], "wal");
}

TEST_F(SqlServiceTest, CommandsOnAnUnloadedDatabaseFail) {
    SqlDatabase other(t.bridge());
    EXPECT_EQ(errorOf([&] {
                  t.bridge().invoke("plugin:sql|execute", {{"db", "sqlite:never.db"},
                                                           {"query", "SELECT 1"},
                                                           {"values", Json::array()}});
              }),
              "database sqlite:never.db not loaded");
    EXPECT_EQ(errorOf([&] {
                  // The list is empty, so the error comes from looking up the database and not
                  // from running a statement. The wording differs from that of the execute command
                  // above.
                  t.bridge().invoke("run_transaction",
                                    {{"db", "sqlite:never.db"}, {"statements", Json::array()}});
              }),
              "database not loaded: sqlite:never.db");
}

TEST_F(SqlServiceTest, TransactionRollsBackWholeOnAFailingStatement) {
    db.execute("INSERT INTO items (label) VALUES ('taken')");
    const std::string error = errorOf([&] {
        // The first two statements succeed and the third hits the UNIQUE label. The checks below
        // see both undone: just the row `taken` is left, and its `n` is still NULL.
        transaction(Json::array({
            Json::array({"INSERT INTO items (label) VALUES (?)", Json::array({"one"})}),
            Json::array({"UPDATE items SET n = 5", Json::array()}),
            Json::array({"INSERT INTO items (label) VALUES (?)", Json::array({"taken"})}),
        }));
    });
    EXPECT_EQ(error, "statement failed: UNIQUE constraint failed: items.label");
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(db.select("SELECT n FROM items")[0]["n"].is_null());
}

TEST_F(SqlServiceTest, AFailureNestedInATransactionUndoesItsOwnWritesOnly) {
    // The failures below are caught inside this callback, so the outer transaction goes on and
    // commits. An exception that left the callback would undo it, as the nested call with
    // `refused` shows.
    t.bridge().inTransaction(TEST_DB, true, [&] {
        db.execute("INSERT INTO items (label) VALUES ('kept')");
        // A statement list that fails halfway, inside the transaction: its first row goes.
        EXPECT_THAT(errorOf([&] {
                        // The second insert collides with the row `kept`, which the outer
                        // transaction has written but not yet committed, so the nested list works
                        // on the same connection. `half` is undone, `kept` is not.
                        transaction(Json::array({
                            Json::array({"INSERT INTO items (label) VALUES ('half')",
                                         Json::array()}),
                            Json::array({"INSERT INTO items (label) VALUES ('kept')",
                                         Json::array()}),
                        }));
                    }),
                    HasSubstr("UNIQUE"));
        // So does a nested write that throws after writing.
        EXPECT_THROW(t.bridge().inTransaction(TEST_DB, true,
                                              [&] {
                                                  db.execute(
                                                      "INSERT INTO items (label) VALUES ('gone')");
                                                  // Comes out of the nested call as the same exception
                                                  // type, after the row written just before it has
                                                  // been undone.
                                                  throw std::runtime_error("refused");
                                              }),
                     std::runtime_error);
        db.execute("INSERT INTO items (label) VALUES ('after')");
    });
    EXPECT_EQ(db.select("SELECT label FROM items ORDER BY id").dump(),
              R"([{"label":"kept"},{"label":"after"}])");
}

TEST_F(SqlServiceTest, TransactionCommitsAndReturnsNull) {
    const Json result = transaction(Json::array({
        Json::array({"INSERT INTO items (label) VALUES (?)", Json::array({"a"})}),
        Json::array({"INSERT INTO items (label) VALUES (?)", Json::array({"b"})}),
    }));
    EXPECT_TRUE(result.is_null());
    EXPECT_EQ(count(), 2);
    // An empty list is accepted and gives null, like one that does its work.
    EXPECT_TRUE(transaction(Json::array()).is_null());
}

TEST_F(SqlServiceTest, TransactionRefusesMalformedStatementsBeforeRunningAny) {
    const Json good = Json::array({"INSERT INTO items (label) VALUES ('a')", Json::array()});
    // Each list starts with a valid insert, so running statements while still checking the list
    // would leave a row for the count at the end. The faults are a pair without values, SQL that
    // is not text, values that are not a list, and an entry that is not a pair.
    const std::vector<Json> malformed = {
        Json::array({good, Json::array({"INSERT INTO items (label) VALUES ('b')"})}),
        Json::array({good, Json::array({42, Json::array()})}),
        Json::array({good, Json::array({"SELECT 1", "not a list"})}),
        Json::array({good, "SELECT 1"}),
    };
    for (const Json& statements : malformed) {
        SCOPED_TRACE(statements.dump());
        EXPECT_THAT(errorOf([&] { transaction(statements); }),
                    StartsWith("invalid args `statements` for command `run_transaction`"));
    }
    EXPECT_THAT(errorOf([&] {
                    t.bridge().invoke("run_transaction", {{"db", TEST_DB}, {"statements", "x"}});
                }),
                StartsWith("invalid args `statements`"));
    EXPECT_EQ(count(), 0);
}

TEST_F(SqlServiceTest, TransactionReportsValuesThatCannotBeEncoded) {
    const std::string error = errorOf([&] {
        // The list has the right shape, so it passes the argument check and fails while its values
        // are bound, with the `statement failed` prefix. Arguments are counted from 1: the label
        // is the first, the binary value the second.
        transaction(Json::array({Json::array({"INSERT INTO items (label, anything) VALUES (?, ?)",
                                              Json::array({"a", Json::binary({1, 2})})})}));
    });
    EXPECT_EQ(error, "statement failed: cannot encode argument 2: binary values are not supported");
    EXPECT_EQ(count(), 0);
}

TEST_F(SqlServiceTest, ClosedDatabasesRefuseCommandsUntilLoadedAgain) {
    db.execute("INSERT INTO items (label) VALUES ('kept')");
    EXPECT_TRUE(db.close(TEST_DB));
    EXPECT_EQ(errorOf([&] { db.select("SELECT 1"); }), korvela::host::POOL_CLOSED_TEXT);
    // Even an empty list needs a connection, so the closed pool is noticed, and the prefix tells
    // that getting the connection failed.
    EXPECT_EQ(errorOf([&] { transaction(Json::array()); }),
              std::string("acquire failed: ") + korvela::host::POOL_CLOSED_TEXT);
    db.load(TEST_DB);
    // Closing does not lose the row; loading again opens the same file.
    EXPECT_EQ(count(), 1);

    EXPECT_TRUE(db.close());  // every loaded database
    // The name stays known after closing, so the error speaks of a closed pool and not of a
    // database that was not loaded.
    EXPECT_EQ(errorOf([&] { db.select("SELECT 1"); }), korvela::host::POOL_CLOSED_TEXT);
}

TEST_F(SqlServiceTest, ServesConcurrentCallersAndKeepsTransactionsApart) {
    constexpr int threads = 6;
    constexpr int perThread = 40;
    // Counted in an atomic because the workers add to it at the same time. It is compared on the
    // main thread after they have all been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < perThread; ++i) {
                try {
                    // True for 10 of the 40 rounds, which insert two rows each; the other 30
                    // insert one. That makes 50 rows per thread and 300 for six threads, the same
                    // as 6 × (40 + 40 / 4).
                    if (i % 4 == 0) {
                        transaction(Json::array(
                            {Json::array({"INSERT INTO items (n) VALUES (?)", Json::array({w})}),
                             Json::array({"INSERT INTO items (n) VALUES (?)", Json::array({w})})}));
                    } else {
                        db.execute("INSERT INTO items (n) VALUES (?)", Json::array({w}));
                        // Mixes reads in with the writes of other threads. The count is not
                        // checked here, since it changes all the time.
                        db.select("SELECT COUNT(*) FROM items");
                    }
                } catch (const HostError&) {
                    // An exception that left a thread's function would end the whole test process,
                    // so the error is counted instead.
                    ++failures;
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count(), threads * (perThread + perThread / 4));
}

TEST_F(SqlServiceTest, CommandsKeepToTheFolderAndToOneStatementsTransaction) {
    // Databases only inside the configuration folder.
    const std::string outside = "sqlite:" + t.root().toStdString() + "/elsewhere/x.db";
    // One URL names an absolute path beside the configuration folder, the other climbs out of it
    // with `..`. Both are quoted unchanged in the error.
    for (const std::string& url : {outside, std::string("sqlite:../x.db")}) {
        EXPECT_EQ(errorOf([&] { db.load(url); }),
                  "database outside the application folder: " + url);
    }
    // The refusal comes before any folder is made for the file.
    EXPECT_FALSE(QDir(t.root() + QStringLiteral("/elsewhere")).exists());

    // No files written elsewhere through SQL, and no transaction left open between calls.
    const std::string attach = "ATTACH '" + t.root().toStdString() + "/a.db' AS a";
    const std::string vacuum = "VACUUM INTO '" + t.root().toStdString() + "/v.db'";
    for (const std::string& sql : {attach, vacuum}) {
        // Nothing is wrong with these statements for SQLite itself; the service turns them down by
        // their kind.
        EXPECT_EQ(errorOf([&] { db.execute(sql); }),
                  "ATTACH, DETACH and VACUUM INTO are not allowed")
            << sql;
    }
    EXPECT_FALSE(QFile::exists(t.root() + QStringLiteral("/v.db")));
    for (const char* sql : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT s", "RELEASE s"}) {
        EXPECT_THAT(errorOf([&] { db.execute(sql); }),
                    StartsWith("transaction statements (BEGIN, COMMIT"))
            << sql;
    }
    EXPECT_THAT(errorOf([&] {
                    // A COMMIT accepted here would end the list's own transaction and keep the
                    // insert before it, whatever happened afterwards.
                    transaction(Json::array(
                        {Json::array({"INSERT INTO items (n) VALUES (1)", Json::array()}),
                         Json::array({"COMMIT", Json::array()})}));
                }),
                HasSubstr("transaction statements"));
    EXPECT_EQ(count(), 0);  // the list was refused whole

    // Numbers SQLite or JSON cannot hold exactly are refused, not stored as NULL.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        // The refusal happens while binding, before the insert runs, so the count below stays at
        // 0.
        EXPECT_EQ(
            errorOf([&] { db.execute("INSERT INTO items (n) VALUES (?)", Json::array({bad})); }),
            "cannot encode argument 1: NaN and infinite numbers are not supported");
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(SqlServiceTest, ADatabaseThatCannotBeWrittenIsFoundAtLoad) {
    // SetUp has already loaded this database. It is closed so that the load below has to open the
    // file afresh.
    db.close();
    const QString file = QString::fromStdString(t.configPath(QStringLiteral("test.db")));
    // Immutable: not even root may write it (a plain 0444 file is writable for root).
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    const std::string error = errorOf([&] { db.load(TEST_DB); });
    // The flag has to be off again before the test's folder is cleaned up, since an immutable file
    // cannot be deleted. So the error is kept and compared only afterwards.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
    EXPECT_THAT(error, StartsWith("the database file cannot be written: " + file.toStdString()));
    // The failed load has left no write-ahead log beside the file.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
}

TEST_F(SqlServiceTest, CursorReadsReuseTheirStatementAndSurviveAnAbandonedRead) {
    db.execute(
        "INSERT INTO items (id, n, label, anything) VALUES (1, 10, 'a', 2.5), (2, 20, "
        "'b', NULL), (3, 30, 'c', 'x')");
    using korvela::host::Cell;
    using korvela::host::RowCursor;
    const std::string query = "SELECT n, label, anything FROM items WHERE n >= ? ORDER BY id";
    // Returns one string per row, made of `n`, the label and the number of the cell's kind. The
    // first row gives `10:a:2` for the value 2.5; a NULL gives kind 0 and a text kind 3.
    const auto readAll = [&](std::int64_t from) {
        std::vector<std::string> seen;
        t.bridge().read(TEST_DB, query, Json::array({from}), [&](RowCursor& cursor) {
            while (cursor.next()) {
                const Cell any = cursor.cell(2);
                // The text is copied into a string of its own, because SQLite keeps a column's
                // text only until the statement takes its next step.
                seen.push_back(std::to_string(cursor.cell(0).integer) + ":" +
                               std::string(cursor.cell(1).text) + ":" +
                               std::to_string(static_cast<int>(any.kind)));
            }
        });
        return seen;
    };
    EXPECT_THAT(readAll(0), ::testing::ElementsAre("10:a:2", "20:b:0", "30:c:3"));

    // A read that stops half-way leaves the statement ready (and the file unlocked).
    EXPECT_THROW(t.bridge().read(TEST_DB, query, Json::array({0}),
                                 [](RowCursor& cursor) {
                                     // One of three rows has been read when the exception leaves
                                     // the callback, so the statement has not run to its end.
                                     cursor.next();
                                     throw std::runtime_error("stop");
                                 }),
                 std::runtime_error);
    db.execute("INSERT INTO items (id, n, label) VALUES (4, 40, 'd')");
    // A new starting value gives rows 30 and 40. The first row of the list and the old value 0
    // would show up here if the statement had not been reset and bound again.
    EXPECT_THAT(readAll(25), ::testing::ElementsAre("30:c:3", "40:d:0"));

    // The same query inside its own read runs on a statement of its own.
    std::vector<std::string> inner;
    t.bridge().read(TEST_DB, query, Json::array({0}), [&](RowCursor& cursor) {
        cursor.next();
        // Uses the same query text with another value while the outer cursor stands on its first
        // row. With a shared statement the inner read would reset and rebind the outer one.
        inner = readAll(30);
    });
    EXPECT_THAT(inner, ::testing::ElementsAre("30:c:3", "40:d:0"));

    // Errors come back as the select command gives them.
    EXPECT_THAT(errorOf([&] {
                    t.bridge().read(TEST_DB, "SELECT missing FROM items", Json::array(),
                                    [](RowCursor&) {});
                }),
                HasSubstr("no such column: missing"));
    db.execute("UPDATE items SET anything = x'00' WHERE id = 1");
    // The blob is met while the rows are being read, not when the query is prepared, and still
    // gives the text that the select command gives.
    EXPECT_EQ(errorOf([&] { readAll(0); }), "unsupported datatype: BLOB");
}

TEST_F(SqlServiceTest, ReusedStatementsKeepNoStateAcrossCallsOrPastTheCache) {
    const std::string insert = "INSERT INTO items (id, n, label) VALUES (?, ?, ?)";
    // This text is used unchanged in the whole test, so later calls can get the same prepared
    // statement again.
    db.execute(insert, Json::array({1, 10, "a"}));
    // A failing run leaves the statement reset for the next caller.
    EXPECT_THAT(errorOf([&] {
                    db.execute(insert, Json::array({2, 20, "a"}));
                }),
                HasSubstr("UNIQUE"));
    // Id 2 is free because the failed insert left no row. A value left over from that run would
    // put the label `a` in place of null and fail once more.
    EXPECT_EQ(db.execute(insert, Json::array({2, 20, nullptr})).rowsAffected, 1);
    EXPECT_TRUE(db.select("SELECT label FROM items WHERE id = 2")[0]["label"].is_null());
    // More distinct queries than a connection keeps: the old ones are evicted, the frequent
    // one keeps giving right answers, and a changed schema is seen.
    for (int i = 0; i < 200; ++i) {
        // The number is part of the SQL text, so the 200 rounds make 200 different statements.
        // Round 5 reads `n + 5` and gives 15.
        const Json rows = db.select(
            "SELECT n + " + std::to_string(i) + " AS v FROM items WHERE id = ?", Json::array({1}));
        ASSERT_EQ(rows[0]["v"].get<std::int64_t>(), 10 + i);
        // Asked in each round with the same text, between queries that are used once.
        ASSERT_EQ(db.select("SELECT COUNT(*) AS c FROM items")[0]["c"].get<std::int64_t>(), 2);
    }
    // Runs the query once before the table changes, so a statement prepared for the old columns
    // may be kept. The same text after ALTER TABLE must still show the new column, filled with its
    // default.
    EXPECT_FALSE(
        db.select("SELECT * FROM items WHERE id = ?", Json::array({1}))[0].contains("extra"));
    db.execute("ALTER TABLE items ADD COLUMN extra TEXT DEFAULT 'x'");
    EXPECT_EQ(db.select("SELECT * FROM items WHERE id = ?", Json::array({1}))[0]["extra"], "x");
    // The insert names its columns, so the added one does not disturb it, and it works whether or
    // not its statement was evicted in the meantime.
    EXPECT_EQ(db.execute(insert, Json::array({3, 30, "c"})).lastInsertId, 3);
}
