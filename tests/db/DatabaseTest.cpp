/*
 * Tests the database layer from the outside: `Db` opening its database on first use and running
 * transactions, and the helper functions for ids, timestamps, loose JSON values and enum texts.
 * The `Db` tests each work on their own TestHost, and the load tests put a counting wrapper around
 * the host's load command before the first query. Ids and times are checked with a fixed clock
 * that is passed in, so their ranges can be worked out exactly.
 */
#include <QDir>

#include <atomic>
#include <cmath>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Coerce.h"
#include "Database.h"
#include "HostError.h"
#include "Schema.h"
#include "StoredText.h"
#include "TestHost.h"

using namespace korvela;
using namespace korvela::db;
using namespace std::chrono;
using korvela::testing::TestHost;

namespace {

domain::TimePoint at(std::int64_t unixMs) {
    return domain::TimePoint{milliseconds{unixMs}};
}

// Counts the loads that reach the host, each slowed down so that callers overlap.
std::shared_ptr<std::atomic<int>> countLoads(host::CommandBridge& bridge) {
    // Shared between the handler and the test, so the counter lives as long as either needs it. It
    // is atomic because loads may arrive from several threads.
    auto count = std::make_shared<std::atomic<int>>(0);
    // The handler must be fetched before the name is registered again, or the wrapper would end up
    // calling itself.
    auto original = bridge.handler("plugin:sql|load");
    bridge.registerCommand("plugin:sql|load", [count, original](const Json& args) {
        // Counted before the real load runs, so a load that fails counts too.
        ++*count;
        std::this_thread::sleep_for(milliseconds{100});
        return original(args);
    });
    return count;
}

}  // namespace

// Four threads make their first query at once. The slowed load keeps the first one busy long
// enough for the others to arrive while it is still open.
TEST(Db, ConcurrentFirstCallersShareOneLoad) {
    TestHost t;
    auto loads = countLoads(t.bridge());
    Db db(t.bridge());
    std::vector<std::thread> callers;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            // A new database already holds 19 categories, so a caller that got past an unfinished
            // load would not find them.
            if (db.select("SELECT COUNT(*) AS n FROM expense_categories")[0]["n"] == 19) ++ok;
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(ok, 4);
    EXPECT_EQ(*loads, 1);
    db.exec("INSERT INTO draws (id, draw_date) VALUES (1, '2026-01-01')");
    EXPECT_EQ(*loads, 1);
}

// After a failure, later calls get the same error without trying again. Only `resetDbConnection`
// allows a new attempt.
TEST(Db, FailedLoadIsRememberedUntilReset) {
    TestHost t;
    auto loads = countLoads(t.bridge());
    const QString blocker = t.paths().config + QStringLiteral("/korvela-finance.db");
    // A directory in the place of the database file makes opening it fail.
    ASSERT_TRUE(QDir().mkpath(blocker));
    Db db(t.bridge());

    std::string first;
    try {
        db.select("SELECT 1");
    } catch (const host::HostError& e) {
        first = e.what();
    }
    EXPECT_FALSE(first.empty());
    try {
        db.exec("SELECT 1");
        ADD_FAILURE() << "a failed load must stay failed";
    } catch (const host::HostError& e) {
        // The same text and a count still at 1 show that the second call repeated the stored error
        // and did not load again.
        EXPECT_EQ(e.what(), first);
    }
    EXPECT_EQ(*loads, 1);

    // The obstacle has to go before the reset, since the next query loads at once. `rmdir` removes
    // only an empty directory, so this also fails if the failed load left something inside.
    ASSERT_TRUE(QDir().rmdir(blocker));
    db.resetDbConnection();
    EXPECT_EQ(db.select("SELECT 1 AS one")[0]["one"], 1);
    EXPECT_EQ(*loads, 2);
}

TEST(Db, TransactionsAndPaths) {
    TestHost t;
    Db db(t.bridge());
    // An empty list of statements is accepted and does nothing.
    db.execInTransaction({});
    db.execInTransaction(
        {{"INSERT INTO draws (id, draw_date) VALUES (?, ?)", Json::array({1, "2026-01-01"})},
         {"INSERT INTO draws (id, draw_date) VALUES (?, ?)", Json::array({2, "2026-01-02"})}});
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM draws")[0]["n"], 2);
    // The DELETE succeeds first, so id 1 is free again and it is the NULL date that fails. The
    // count of 2 afterwards shows that the DELETE was undone as well.
    EXPECT_THROW(db.execInTransaction(
                     {{"DELETE FROM draws", Json::array()},
                      {"INSERT INTO draws (id, draw_date) VALUES (1, NULL)", Json::array()}}),
                 host::HostError);
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM draws")[0]["n"], 2);

    EXPECT_EQ(db.getAppDataDir(), t.paths().config.toStdString());
    EXPECT_EQ(db.getDbFilePath(), t.paths().config.toStdString() + "/korvela-finance.db");
}

TEST(RecordIds, AreMillisecondsSinceTheEpochTimes4096PlusARandomPart) {
    domain::FixedClock clock(at(RECORD_ID_EPOCH_MS));
    // At the epoch the millisecond part is 0, which leaves just the random part, 0 to 4095.
    EXPECT_LE(newRecordId(clock), 4095);
    // More ids in the same millisecond run on into the next one at most.
    for (int i = 0; i < 50; ++i) {
        const RecordId id = newRecordId(clock);
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 8191);
    }
    // One millisecond later the base is 1 * 4096, so the range is 4096 to 8191.
    clock.set(at(RECORD_ID_EPOCH_MS + 1));
    const RecordId next = newRecordId(clock);
    EXPECT_GE(next, 4096);
    EXPECT_LE(next, 8191);
    // A clock before the epoch must not give a large id. As the id before this was at least 4096,
    // it also shows that ids don't keep rising when the clock is set back this far.
    clock.set(at(RECORD_ID_EPOCH_MS - 5000));
    EXPECT_LE(newRecordId(clock), 4095);

    // Many ids in one millisecond never repeat and keep the order they were made in, also
    // once they run ahead into the next milliseconds and the clock catches up.
    clock.set(at(RECORD_ID_EPOCH_MS + 77));
    std::vector<RecordId> ids;
    // Millisecond 77 covers ids from 315392 to 319487. If the random start is 3000, the first id
    // is 318392, and 2000 rising ids end at 320391 or higher, inside millisecond 78. The ten ids
    // made at 78 must then continue above that.
    for (int i = 0; i < 2000; ++i) ids.push_back(newRecordId(clock));
    clock.set(at(RECORD_ID_EPOCH_MS + 78));
    for (int i = 0; i < 10; ++i) ids.push_back(newRecordId(clock));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // `is_sorted` accepts equal neighbours, so repeats are caught by the size of the set.
    EXPECT_EQ(std::set<RecordId>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(Timestamps, NowIsoHasMillisecondsAndZ) {
    const domain::FixedClock clock(at(1765688684007));  // 2025-12-14T05:04:44.007Z
    EXPECT_EQ(nowIso(clock), "2025-12-14T05:04:44.007Z");
    // With a fixed length and a fixed zone, these texts sort in time order.
    EXPECT_EQ(nowIso(clock).size(), 24u);
}

TEST(Timestamps, ParseAcceptsBothStoredForms) {
    // The nine-hour offset matters only for a text that is read as local time.
    const domain::FixedClock tokyo(at(0), hours{9});
    const std::int64_t iso = 1735787045000;  // 2025-01-02T03:04:05.000Z
    // A text with seconds but no zone is read as UTC, as is a date alone: midnight is 11045
    // seconds before 03:04:05. Without seconds it is local, so 12:04 in Tokyo is 03:04:00 UTC,
    // five seconds before `iso`. Empty, unreadable or impossible values, such as 30 February, give
    // 0, which can't be told apart from the epoch itself.
    const std::vector<std::pair<Json, std::int64_t>> cases = {
        {"2025-01-02T03:04:05.000Z", iso},
        {"2025-01-02 03:04:05", iso},
        {"  2025-01-02T03:04:05Z ", iso},
        {"2025-01-02T03:04:05", iso},
        {"2025-01-02T03:04:05.5Z", iso + 500},
        {"2025-01-02T12:04:05+09:00", iso},
        {"2025-01-02", iso - (3 * 3600 + 4 * 60 + 5) * 1000},
        {"2025-01-02T12:04", iso - 5000},  // no seconds, no zone: local time
        {"", 0},
        {"   ", 0},
        {"yesterday", 0},
        {"2025-02-30T00:00:00Z", 0},
        {nullptr, 0},
        {true, 0},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(parseTimestampMs(value, tokyo), expected);
    }
}

TEST(Uuid, IsVersionFourLowerCase) {
    const std::string a = newUuid();
    // The fixed 4 is the version, and one of 8, 9, a or b marks the variant.
    EXPECT_THAT(a, ::testing::MatchesRegex(
                       "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_NE(a, newUuid());
}

TEST(Coercion, NumbersTextsFlagsAndIds) {
    // Null, empty and blank texts count as 0 and do not take the default. The default is for what
    // can't be read as a number in full: "12abc", a bare "0x", an unfinished exponent, "Infinity",
    // an array or full-width digits.
    const std::vector<std::tuple<Json, double, double>> numbers = {
        // value, default, expected
        {12, 0, 12},        {"12", 0, 12},         {" 12 ", 0, 12}, {"12abc", -1, -1},
        {nullptr, -1, 0},   {true, 0, 1},          {false, 5, 0},   {"", 7, 0},
        {"  ", 7, 0},       {"-1.5e2", 0, -150},   {".5", 0, 0.5},  {"+3", 0, 3},
        {"0x1F", 0, 31},    {"0x1f", 0, 31},       {"0x", 9, 9},    {"1e", 9, 9},
        {"Infinity", 9, 9}, {Json::array(), 9, 9}, {"１２", 9, 9},
    };
    for (const auto& [value, fallback, expected] : numbers) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(toNumber(value, fallback), expected);
    }
    // NaN equals nothing, itself included, so it needs `isnan` and not a comparison.
    EXPECT_TRUE(std::isnan(numericReading("abc")));
    EXPECT_EQ(toInteger(Json(2.5)), 3);
    EXPECT_EQ(toInteger(Json(-2.5)), -2);  // halves toward positive infinity, like money
    EXPECT_EQ(toInteger(Json("x"), 4), 4);

    // A number is not turned into text: it gives the default, here empty, or no value in the
    // variant below.
    EXPECT_EQ(toText(Json(5)), "");
    EXPECT_EQ(toText(Json(nullptr), "d"), "d");
    EXPECT_EQ(toTextOrNull(Json(5)), std::nullopt);
    EXPECT_EQ(toTextOrNull(Json("a")), "a");

    // Only the value 1, as a number or text, and true count as set. Other non-zero numbers and the
    // word "true" do not.
    for (const Json& yes : {Json(1), Json(true), Json("1"), Json(1.0)})
        EXPECT_TRUE(toFlag(yes)) << yes.dump();
    for (const Json& no : {Json(0), Json(2), Json("true"), Json(nullptr), Json("yes")})
        EXPECT_FALSE(toFlag(no)) << no.dump();

    EXPECT_EQ(toPositiveIdOrNull(Json(5)), 5);
    EXPECT_EQ(toPositiveIdOrNull(Json("7")), 7);
    for (const Json& none : {Json(0), Json(-3), Json(nullptr), Json("x"), Json("")})
        EXPECT_EQ(toPositiveIdOrNull(none), std::nullopt) << none.dump();

    EXPECT_EQ(numberText(30), "30");
    EXPECT_EQ(numberText(1.5), "1.5");
    EXPECT_EQ(numberText(std::nan("")), "NaN");
}

TEST(Transactions, AReadSeesOneSnapshotWhileAnotherConnectionWrites) {
    TestHost t;
    db::Db db(t.bridge());
    db.exec("INSERT INTO shared_settings (key, value) VALUES ('a', '1')");
    const auto countNow = [&] {
        return db.select("SELECT COUNT(*) AS n FROM shared_settings")[0]["n"].get<int>();
    };
    // The other thread's insert is committed and joined while the read is still open, so the read
    // must not block a writer. The second count still misses the new row, which appears once the
    // transaction is over.
    const auto [before, after] = db.readTransaction([&] {
        const int first = countNow();
        std::thread([&] {
            db.exec("INSERT INTO shared_settings (key, value) VALUES ('b', '2')");
        }).join();
        return std::pair{first, countNow()};
    });
    EXPECT_EQ(before, after);
    EXPECT_EQ(countNow(), before + 1);

    // A failure anywhere in a write transaction leaves nothing of it.
    EXPECT_THROW(db.writeTransaction([&] {
        db.exec("INSERT INTO shared_settings (key, value) VALUES ('c', '3')");
        // Key 'a' exists already, so this insert fails. 'c' has to vanish with it, which means the
        // inner call joins the open transaction and commits nothing by itself.
        db.execInTransaction({{"INSERT INTO shared_settings (key, value) VALUES ('a', 'x')"}});
    }),
                 std::exception);
    EXPECT_EQ(countNow(), before + 1);
}

TEST(StoredTexts, EveryValueHasTheTextTheSchemaChecksAndReadsBack) {
    // The expected texts are written out because the round trips below would still pass if a
    // spelling changed on both sides, while rows already stored would no longer match.
    const std::vector<std::pair<std::string_view, std::string_view>> texts = {
        {storedText(CostMethod::PerUnit), "per_unit"},
        {storedText(CostMethod::Both), "both"},
        {storedText(OrderStatus::Pending), "pending"},
        {storedText(OrderStatus::Cancelled), "cancelled"},
        {storedText(CategoryKind::Fixed), "fixed"},
        {storedText(AllocationMethod::None), "none"},
        {storedText(StockMovement::Adjustment), "adjustment"},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(text, expected);
    for (auto v :
         {OrderStatus::Pending, OrderStatus::Paid, OrderStatus::Refunded, OrderStatus::Cancelled})
        EXPECT_EQ(orderStatusFromText(storedText(v)), v);
    for (auto v : {StockMovement::In, StockMovement::Return, StockMovement::Damage,
                   StockMovement::Sample, StockMovement::Adjustment})
        EXPECT_EQ(stockMovementFromText(storedText(v)), v);
    for (auto v : {AllocationMethod::Revenue, AllocationMethod::Quantity, AllocationMethod::Manual,
                   AllocationMethod::None})
        EXPECT_EQ(allocationMethodFromText(storedText(v)), v);
    EXPECT_EQ(costMethodFromText(storedText(CostMethod::Weighted)), CostMethod::Weighted);
    EXPECT_EQ(categoryKindFromText(storedText(CategoryKind::Variable)), CategoryKind::Variable);
    // Matching is case-sensitive, and an unknown text gives no value instead of throwing or
    // picking a default.
    EXPECT_EQ(orderStatusFromText("Paid"), std::nullopt);
    EXPECT_EQ(allocationMethodFromText("equal"), std::nullopt);
}
