#include <cstdio>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "BadRows.h"
#include "ClosedBooks.h"
#include "Database.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "Schema.h"
#include "SyncApply.h"
#include "SyncLog.h"
#include "SyncMeta.h"
#include "SyncOps.h"
#include "TestHost.h"

namespace korvela::testing {
namespace {

constexpr char OTHER[] = "0123456789abcdef0123456789abcdef";

class SyncApply : public ::testing::Test {
protected:
    void SetUp() override {
        own = sync::ensureDeviceIdentity(db).uuid;
        // A whole row as another device's trigger captures it.
        db::createProduct(db, {.name = "template", .price = 1000});
        row = Json::parse(
            db.select("SELECT payload FROM sync_outbox")[0]["payload"].get<std::string>());
        db.exec("DELETE FROM products");
        db.exec("DELETE FROM sync_outbox");
    }

    sync::CloudChange upsert(RecordId id, const std::string& name, const std::string& at) {
        Json payload = row;
        payload["id"] = id;
        payload["name"] = name;
        payload["created_at"] = at;
        payload["updated_at"] = at;
        return {0, OTHER, "products", std::to_string(id), "upsert", payload, at};
    }
    static sync::CloudChange remove(RecordId id, const std::string& at) {
        return {0, OTHER, "products", std::to_string(id), "delete", Json::object(), at};
    }
    int apply(const sync::CloudChange& change) { return sync::applyRemoteChange(db, change, own); }
    // The stored version of a record, logged as one that gave way in a clash.
    void logLost(const std::string& table, RecordId id) {
        sync::appendSyncLog(db, {.kind = "conflict",
                                 .entityTable = table,
                                 .entityId = std::to_string(id),
                                 .title = "t",
                                 .lost = sync::storedVersion(db, table, std::to_string(id))});
    }
    std::string name(RecordId id) {
        const Json rows = db.select("SELECT name FROM products WHERE id = ?", Json::array({id}));
        return rows.empty() ? "<none>" : rows[0]["name"].get<std::string>();
    }
    std::string tombstone(RecordId id) {
        const Json rows = db.select(
            "SELECT changed_at FROM sync_tombstones WHERE entity_table = 'products' AND entity_id "
            "= ?",
            Json::array({std::to_string(id)}));
        return rows.empty() ? "<none>" : rows[0]["changed_at"].get<std::string>();
    }

    TestHost t;
    db::Db db{t.bridge()};
    std::string own;
    Json row;
};

const std::string T1 = "2026-12-01T00:00:00.000Z";
const std::string T2 = "2026-12-02T00:00:00.000Z";
const std::string T3 = "2026-12-03T00:00:00.000Z";

TEST_F(SyncApply, UpsertsFollowTheLastWriterAndSkipOwnAndUnknown) {
    sync::CloudChange mine = upsert(1, "mine", T1);
    mine.deviceUuid = own;
    EXPECT_EQ(apply(mine), 0);
    sync::CloudChange stranger = upsert(1, "x", T1);
    stranger.entityTable = "secrets";
    EXPECT_EQ(apply(stranger), 0);
    EXPECT_EQ(name(1), "<none>");

    EXPECT_EQ(apply(upsert(1, "first", T2)), 1);
    EXPECT_EQ(name(1), "first");
    EXPECT_EQ(apply(upsert(1, "older", T1)), 0);  // older than the row: skipped
    EXPECT_EQ(name(1), "first");
    EXPECT_EQ(apply(upsert(1, "same time", T2)), 1);  // equal times: the incoming wins
    EXPECT_EQ(name(1), "same time");
    EXPECT_EQ(apply(upsert(1, "newer", T3)), 1);
    EXPECT_EQ(name(1), "newer");
    // Applied under the gate: nothing to upload again.
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM sync_outbox")[0]["n"], 0);
    EXPECT_TRUE(db.select("SELECT 1 FROM sync_meta WHERE key = 'apply_gate'").empty());
}

TEST_F(SyncApply, DeletesLeaveTombstonesThatOnlyNewerChangesPass) {
    ASSERT_EQ(apply(upsert(1, "tee", T2)), 1);
    EXPECT_EQ(apply(remove(1, T1)), 0);  // the row changed after this delete
    EXPECT_EQ(name(1), "tee");
    EXPECT_EQ(apply(remove(1, T2)), 1);  // the same instant deletes
    EXPECT_EQ(name(1), "<none>");
    EXPECT_EQ(tombstone(1), T2);
    EXPECT_EQ(apply(upsert(1, "back", T2)), 0);  // at the tombstone: stays deleted
    EXPECT_EQ(apply(remove(1, T2)), 0);          // an equal delete meets its tombstone
    EXPECT_EQ(apply(upsert(1, "back", T3)), 1);  // later: back, tombstone gone
    EXPECT_EQ(name(1), "back");
    EXPECT_EQ(tombstone(1), "<none>");

    // A delete of a row never seen still records its time; an older upsert is refused.
    EXPECT_EQ(apply(remove(2, T2)), 1);
    EXPECT_EQ(tombstone(2), T2);
    EXPECT_EQ(apply(upsert(2, "late", T1)), 0);
    EXPECT_EQ(apply(remove(2, T3)), 1);
    EXPECT_EQ(tombstone(2), T3);
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM sync_outbox")[0]["n"], 0);
}

TEST_F(SyncApply, AChangeThatCannotBeAppliedIsReportedAndTheOthersGoOn) {
    sync::CloudChange nameless = upsert(5, "x", T1);
    nameless.payload.erase("name");  // NOT NULL
    sync::CloudChange badId = remove(0, T1);
    badId.entityId = "abc";
    // A price beyond the yen range, as a form would refuse it.
    sync::CloudChange huge = upsert(7, "huge", T1);
    huge.payload["price"] = 9223372036854775807LL;
    const sync::ApplyReport report = sync::applyRemoteChanges(
        db, {upsert(4, "ok", T1), nameless, badId, huge, upsert(6, "ok", T1)}, 42);
    EXPECT_EQ(report.applied, 2);
    // The page's cursor moves with it; the gate is open again for the owner's edits.
    EXPECT_EQ(sync::readSyncMeta(db).lastRev, 42);
    EXPECT_TRUE(db.select("SELECT 1 FROM sync_meta WHERE key = 'apply_gate'").empty());
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM sync_outbox")[0]["n"], 0);
    ASSERT_EQ(report.failures.size(), 3u);
    EXPECT_EQ(report.failures[0].rfind("products/5: ", 0), 0u) << report.failures[0];
    EXPECT_EQ(report.failures[1].rfind("products/abc: ", 0), 0u) << report.failures[1];
    EXPECT_EQ(report.failures[2], "products/7: 販売価格が範囲外です（9223372036854775807）");
    EXPECT_EQ(name(6), "ok");
    EXPECT_EQ(name(7), "<none>");
}

TEST_F(SyncApply, ADeleteMadeHereIsRememberedAgainstOlderChanges) {
    EXPECT_EQ(apply(upsert(1, "first", T1)), 1);
    EXPECT_EQ(apply(upsert(2, "second", T1)), 1);
    db.exec("DELETE FROM products");  // here, now (after T3)
    EXPECT_NE(tombstone(1), "<none>");
    // An edit the other device made before the delete does not bring the row back ...
    EXPECT_EQ(apply(upsert(1, "edited offline", T3)), 0);
    EXPECT_EQ(name(1), "<none>");
    // ... one made after it does: the later change wins, as for any other.
    EXPECT_EQ(apply(upsert(2, "edited later", "2999-01-01T00:00:00.000Z")), 1);
    EXPECT_EQ(name(2), "edited later");
    EXPECT_EQ(tombstone(2), "<none>");
    // Rows deleted by an applied change keep the other device's time, not ours.
    EXPECT_EQ(apply(remove(2, "2999-01-02T00:00:00.000Z")), 1);
    EXPECT_EQ(tombstone(2), "2999-01-02T00:00:00.000Z");
}

TEST_F(SyncApply, AChangeFromADeviceThatKnowsFewerColumnsKeepsTheOthers) {
    db::createOrder(db, {.orderNumber = "#1046",
                         .orderDate = "2026-12-01",
                         .shopOrderId = "5046",
                         .shopOrderName = "#1046"});
    Json payload = Json::parse(
        db.select("SELECT payload FROM sync_outbox WHERE entity_table = 'orders'")[0]["payload"]
            .get<std::string>());
    // An earlier version of the app edits the memo; it knows nothing of the shop identity.
    payload.erase("shop_order_id");
    payload.erase("shop_order_name");
    payload["memo"] = "メモ";
    const std::string later = "2999-01-01T00:00:00.000Z";
    payload["updated_at"] = later;
    const std::string id = std::to_string(payload["id"].get<RecordId>());
    EXPECT_EQ(apply({0, OTHER, "orders", id, "upsert", payload, later}), 1);
    EXPECT_EQ(db.select("SELECT memo, shop_order_id, shop_order_name FROM orders").dump(),
              R"([{"memo":"メモ","shop_order_id":"5046","shop_order_name":"#1046"}])");
    // A change without its key or time is refused, not half applied.
    payload.erase("updated_at");
    const sync::ApplyReport report =
        sync::applyRemoteChanges(db, {{0, OTHER, "orders", id, "upsert", payload, T3}});
    EXPECT_EQ(report.applied, 0);
    EXPECT_EQ(report.failures.size(), 1u);
}

TEST_F(SyncApply, APulledRowBecomesAChange) {
    const sync::CloudChange c = sync::changeFromJson(Json{{"id", 7},
                                                          {"device_uuid", OTHER},
                                                          {"entity_table", "products"},
                                                          {"entity_id", "1"},
                                                          {"op", "upsert"},
                                                          {"payload", Json{{"id", 1}}},
                                                          {"changed_at", T1}});
    EXPECT_EQ(c.id, 7);
    EXPECT_EQ(c.payload, (Json{{"id", 1}}));
    EXPECT_THROW(sync::changeFromJson(Json{{"id", 7}}), std::exception);
}

// A delete early in a page is known to the changes after it, though the page began with no
// delete markers at all (a first catch-up).
TEST_F(SyncApply, ADeleteInAPageHoldsAgainstOlderChangesLaterInIt) {
    db.exec("DELETE FROM sync_tombstones");
    const sync::ApplyReport report =
        sync::applyRemoteChanges(db, {upsert(1, "tee", T1), remove(1, T2), upsert(1, "stale", T1)});
    EXPECT_EQ(report.applied, 2);
    EXPECT_EQ(name(1), "<none>");
    EXPECT_EQ(tombstone(1), T2);
}

// Another device's orders: a payload as its trigger captures one, under another id, number
// and time of creation, with one line.
class PulledOrders : public SyncApply {
protected:
    void SetUp() override {
        SyncApply::SetUp();
        cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
        const RecordId local = db::createOrder(
            db, {.orderNumber = "#tmp", .orderDate = "2026-12-01", .items = {{cap, "", 1, 3000}}});
        // The last change of the order carries its line.
        order = Json::parse(db.select("SELECT payload FROM sync_outbox WHERE entity_table ="
                                      " 'orders' ORDER BY id DESC LIMIT 1")[0]["payload"]
                                .get<std::string>());
        db::deleteOrder(db, local);
        db.exec("DELETE FROM sync_outbox");
    }
    sync::CloudChange orderChange(RecordId id, const std::string& number,
                                  const std::string& created, std::int64_t quantity = 1,
                                  Yen unitPrice = 3000) {
        Json payload = order;
        payload["id"] = id;
        payload["order_number"] = number;
        payload["created_at"] = created;
        payload["updated_at"] = "2999-01-01T00:00:00.000Z";
        Json line = payload[db::LINES_KEY].at(0);
        line["id"] = id + 1;
        line["order_id"] = id;
        line["quantity"] = quantity;
        line["unit_price"] = unitPrice;
        payload[db::LINES_KEY] = Json::array({line});
        const std::string at = payload["updated_at"].get<std::string>();
        return {0, OTHER, "orders", std::to_string(id), "upsert", payload, at};
    }
    RecordId localOrder(const std::string& number, const std::string& created) {
        const RecordId id = db::createOrder(
            db, {.orderNumber = number, .orderDate = "2026-12-01", .items = {{cap, "", 1, 3000}}});
        db.exec("UPDATE orders SET created_at = ? WHERE id = ?", Json::array({created, id}));
        db.exec("DELETE FROM sync_outbox");
        return id;
    }
    std::string numberOf(RecordId id) {
        const Json rows =
            db.select("SELECT order_number FROM orders WHERE id = ?", Json::array({id}));
        return rows.empty() ? "<none>" : rows[0]["order_number"].get<std::string>();
    }
    static std::string suffixed(const std::string& number, RecordId id) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%06lld", static_cast<long long>(id % 1000000));
        return number + suffix;
    }

    RecordId cap = 0;
    Json order;
};

// Two devices gave two orders one number: the first made keeps it, whichever device it is
// on; at the same instant the smaller id keeps it.
TEST_F(PulledOrders, AtANumberClashTheFirstMadeKeepsThePlainNumber) {
    const struct {
        const char* number;
        const char* localCreated;
        const char* incomingCreated;
        RecordId incomingId;
        bool localKeeps;
    } cases[] = {
        {"#5", T2.c_str(), T1.c_str(), 900001, false},  // the incoming one came first
        {"#6", T1.c_str(), T2.c_str(), 900011, true},   // ours came first
        {"#7", T1.c_str(), T1.c_str(), 1, false},       // same instant: the smaller id
        {"#8", T1.c_str(), T1.c_str(), 9'007'199'254'740'000, true},
    };
    for (const auto& c : cases) {
        const RecordId local = localOrder(c.number, c.localCreated);
        ASSERT_EQ(apply(orderChange(c.incomingId, c.number, c.incomingCreated)), 1) << c.number;
        EXPECT_EQ(numberOf(local), c.localKeeps ? c.number : suffixed(c.number, local)) << c.number;
        EXPECT_EQ(numberOf(c.incomingId),
                  c.localKeeps ? suffixed(c.number, c.incomingId) : c.number)
            << c.number;
    }
}

// Pulled rows meet the limits a form keeps: an order's lines keep the whole order out, and
// a draw is checked like the rest.
TEST_F(PulledOrders, RowsBeyondTheLimitsStayOutAndTheRestGoesOn) {
    const std::string at = "2999-01-01T00:00:00.000Z";
    const Json draw = {{"id", 530},        {"draw_date", "2026-12-01"},
                       {"kind", "draw"},   {"amount", 1'000'000'000'000},
                       {"method", ""},     {"note", ""},
                       {"created_at", at}, {"updated_at", at}};
    const sync::ApplyReport report =
        sync::applyRemoteChanges(db, {orderChange(500, "#50", T1, 9'999'999, 1'000'000),
                                      orderChange(510, "#51", T1, 10'000'000, 1),
                                      orderChange(520, "#52", T1),
                                      {0, OTHER, "draws", "530", "upsert", draw, at}});
    EXPECT_EQ(report.applied, 1);
    ASSERT_EQ(report.failures.size(), 3u);
    EXPECT_NE(report.failures[0].find("明細の金額（数量×単価）が範囲外です"), std::string::npos);
    EXPECT_NE(report.failures[1].find("数量が範囲外です"), std::string::npos);
    EXPECT_NE(report.failures[2].find("金額が範囲外です"), std::string::npos);
    EXPECT_EQ(numberOf(500), "<none>");
    EXPECT_EQ(numberOf(510), "<none>");
    EXPECT_EQ(numberOf(520), "#52");
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM order_items")[0]["n"], 1);
    EXPECT_TRUE(db::listDraws(db).empty());
}

// Both devices edited one record: the clash is logged with both versions, whichever won.
TEST_F(SyncApply, ClashesAreLoggedWithBothVersions) {
    EXPECT_EQ(apply(upsert(1, "first", T1)), 1);
    // Edited here and not sent yet; the other device's later edit wins.
    db.exec("UPDATE products SET name = 'ours', updated_at = ? WHERE id = 1", Json::array({T2}));
    EXPECT_EQ(apply(upsert(1, "theirs", T3)), 1);
    // An edit older than ours arrives: ours stays.
    EXPECT_EQ(apply(upsert(1, "older", T1)), 0);
    EXPECT_EQ(name(1), "theirs");
    // The same version again is no clash.
    EXPECT_EQ(apply(upsert(1, "theirs", T2)), 0);

    const auto log = sync::listSyncLog(db);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, "conflict");
    EXPECT_EQ(log[0].title, "商品 theirs");
    EXPECT_EQ(log[0].kept["name"], "theirs");
    EXPECT_EQ(log[0].lost["name"], "older");
    EXPECT_EQ(log[1].kept["name"], "theirs");
    EXPECT_EQ(log[1].lost["name"], "ours");
    EXPECT_NE(log[1].detail.find("別の端末の版を残しました"), std::string::npos) << log[1].detail;
    EXPECT_FALSE(sync::canRestoreLostVersion(log[0]));  // products are not restored from here
    EXPECT_EQ(sync::countUnreadSyncLog(db), 2);
    sync::markSyncLogRead(db);
    EXPECT_EQ(sync::countUnreadSyncLog(db), 0);
}

TEST_F(SyncApply, ALostOrderOrExpenseComesBackOnceAsANewRecord) {
    const RecordId cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
    const RecordId order = db::createOrder(db, {.orderNumber = "#7",
                                                .orderDate = "2026-12-01",
                                                .status = OrderStatus::Pending,
                                                .channel = "イベント",
                                                .paymentMethod = "現金",
                                                .customerName = "佐藤",
                                                .shippingIncome = 800,
                                                .discount = 500,
                                                .paymentFee = 120,
                                                .memo = "取り置き",
                                                .items = {{cap, "M", 2, 3000}}});
    const RecordId expense =
        db::createExpense(db, {.expenseDate = "2026-12-02", .amount = 1200, .payee = "梱包材店"});
    logLost("orders", order);
    logLost("expenses", expense);
    const auto log = sync::listSyncLog(db);
    ASSERT_EQ(log.size(), 2u);
    ASSERT_TRUE(sync::canRestoreLostVersion(log[0]) && sync::canRestoreLostVersion(log[1]));

    const RecordId newExpense = sync::restoreLostVersion(db, log[0].id);
    const RecordId newOrder = sync::restoreLostVersion(db, log[1].id);
    EXPECT_NE(newExpense, expense);
    EXPECT_EQ(
        db.select("SELECT amount, payee FROM expenses WHERE id = ?", Json::array({newExpense})),
        Json::parse(R"([{"amount":1200,"payee":"梱包材店"}])"));
    const Json restored =
        db.select("SELECT order_number FROM orders WHERE id = ?", Json::array({newOrder}));
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_NE(restored[0]["order_number"], "#7");  // the next free number
    // Every figure of the lost version comes back, not only its lines.
    const auto figures = [&](RecordId id) {
        return db.select(
            "SELECT order_date, status, channel, payment_method, customer_name, shipping_income,"
            " discount, payment_fee, memo FROM orders WHERE id = ?",
            Json::array({id}));
    };
    EXPECT_EQ(figures(newOrder), figures(order));
    EXPECT_EQ(db.select("SELECT product_id, variant, quantity, unit_price FROM order_items"
                        " WHERE order_id = ?",
                        Json::array({newOrder})),
              Json::parse(R"([{"product_id":)" + std::to_string(cap) +
                          R"(,"variant":"M","quantity":2,"unit_price":3000}])"));
    EXPECT_FALSE(sync::canRestoreLostVersion(sync::listSyncLog(db)[0]));
    EXPECT_THROW(sync::restoreLostVersion(db, log[0].id), std::runtime_error);
}

// A lost version dated in the closed books stays lost: bringing it back would change them.
TEST_F(SyncApply, ALostVersionOfTheClosedBooksIsNotRestored) {
    const RecordId cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
    const RecordId order = db::createOrder(
        db, {.orderNumber = "#7", .orderDate = "2026-11-01", .items = {{cap, "", 2, 3000}}});
    const RecordId expense = db::createExpense(db, {.expenseDate = "2026-11-02", .amount = 1200});
    logLost("orders", order);
    logLost("expenses", expense);
    db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "2026-11-30");
    for (const sync::SyncLogEntry& entry : sync::listSyncLog(db)) {
        EXPECT_THROW(sync::restoreLostVersion(db, entry.id), db::ClosedBooksError)
            << entry.entityTable;
        EXPECT_TRUE(sync::canRestoreLostVersion(sync::listSyncLog(db)[0]));
    }
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM orders")[0]["n"], 1);
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM expenses")[0]["n"], 1);
}

// Two devices made a category of one name, each with an expense: the first made stays, the
// other merges into it, and the expenses follow, whichever arrives where.
TEST_F(SyncApply, SameNamedCategoriesMergeIntoTheFirstMade) {
    for (const bool oursFirst : {true, false}) {
        SCOPED_TRACE(oursFirst ? "ours first" : "theirs first");
        db.exec("DELETE FROM expenses");
        db.exec("DELETE FROM expense_categories WHERE is_system = 0");
        db.exec("DELETE FROM sync_log");
        db.exec("DELETE FROM sync_aliases");
        const RecordId ours = db::createExpenseCategory(db, {.name = "撮影小物"});
        db::createExpense(db, {.expenseDate = "2026-12-01", .amount = 100, .categoryId = ours});
        const std::string at = oursFirst ? "2099-01-01T00:00:00.000Z" : "2000-01-01T00:00:00.000Z";
        const RecordId theirs = ours + 1000;
        const Json category = {{"id", theirs},   {"name", "撮影小物"}, {"kind", "variable"},
                               {"is_system", 0}, {"created_at", at},   {"updated_at", at}};
        EXPECT_EQ(
            apply({0, OTHER, "expense_categories", std::to_string(theirs), "upsert", category, at}),
            1);
        // Their expense, made before their device heard of the merge.
        Json expense = Json::parse(
            sync::storedVersion(
                db, "expenses",
                std::to_string(db.select("SELECT id FROM expenses")[0]["id"].get<RecordId>()))
                .dump());
        expense["id"] = theirs + 1;
        expense["category_id"] = theirs;
        expense["amount"] = 200;
        EXPECT_EQ(apply({0, OTHER, "expenses", std::to_string(theirs + 1), "upsert", expense, at}),
                  1);
        const RecordId kept = oursFirst ? ours : theirs;
        EXPECT_EQ(db.select("SELECT id FROM expense_categories WHERE name = '撮影小物'"),
                  Json::parse("[{\"id\":" + std::to_string(kept) + "}]"));
        EXPECT_EQ(db.select("SELECT amount FROM expenses WHERE category_id = ? ORDER BY amount",
                            Json::array({kept})),
                  Json::parse(R"([{"amount":100},{"amount":200}])"));
        const auto log = sync::listSyncLog(db);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, "merged");
        EXPECT_EQ(log[0].title, "経費の分類 撮影小物");
        // Nothing of the merge is sent: each device merges the same way.
        EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM sync_outbox WHERE entity_id = ?",
                            Json::array({std::to_string(ours)}))[0]["n"],
                  1);  // only its own creation
    }
}

TEST_F(SyncApply, ChangesOfTheClosedBooksApplyAndAreLoggedForTheOwner) {
    const RecordId id = db::createDraw(db, {.drawDate = "2025-12-01", .amount = 1000});
    Json draw = Json::parse(
        db.select("SELECT payload FROM sync_outbox WHERE entity_table = 'draws'")[0]["payload"]
            .get<std::string>());
    db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "2025-12-31");
    db.exec("DELETE FROM sync_outbox");
    const auto drawChange = [&](const std::string& date, Yen amount, const std::string& at,
                                RecordId which) {
        Json payload = draw;
        payload["id"] = which;
        payload["draw_date"] = date;
        payload["amount"] = amount;
        payload["updated_at"] = at;
        return sync::CloudChange{0, OTHER, "draws", std::to_string(which), "upsert", payload, at};
    };
    const auto kinds = [&] {
        std::vector<std::string> out;
        for (const sync::SyncLogEntry& e : sync::listSyncLog(db))
            out.insert(out.begin(), e.kind + " " + e.title + " " + e.detail);
        return out;
    };
    const std::string later = "2099-01-01T00:00:00.000Z";

    EXPECT_EQ(apply(drawChange("2025-12-01", 2000, later, id)), 1);
    EXPECT_EQ(db::listDraws(db)[0].amount, 2000);  // applied: every device agrees
    EXPECT_EQ(apply(drawChange("2026-01-05", 500, later, id + 1)), 1);  // open books: no entry
    // A record new here but dated in the closed books is a change of them all the same.
    EXPECT_EQ(apply(drawChange("2025-06-01", 300, later, id + 2)), 1);
    EXPECT_EQ(apply({0, OTHER, "draws", std::to_string(id), "delete", Json::object(), later}), 1);
    EXPECT_EQ(db::listDraws(db).size(), 2u);
    Json closing = {{"key", db::BOOKS_CLOSED_KEY}, {"value", "2024-12-31"}, {"updated_at", later}};
    EXPECT_EQ(apply({0, OTHER, "shared_settings", db::BOOKS_CLOSED_KEY, "upsert", closing, later}),
              1);
    EXPECT_EQ(db::closedThrough(db), "2024-12-31");

    const std::vector<std::string> log = kinds();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].substr(0, 7), "closed ");
    EXPECT_NE(log[0].find("以前の記録が別の端末で変更"), std::string::npos) << log[0];
    EXPECT_EQ(log[1].substr(0, 7), "closed ");
    EXPECT_NE(log[1].find("2025-06-01"), std::string::npos) << log[1];
    EXPECT_NE(log[1].find("以前の記録が別の端末で変更"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("以前の記録が別の端末で削除"), std::string::npos) << log[2];
    EXPECT_EQ(log[3],
              "closed 締め日 別の端末で締め日が2025年12月31日から2024年12月31日に変わりました。");
    EXPECT_EQ(sync::countUnreadSyncLog(db), 4);

    // A catch-up from the account's first change brings this device its first copy of filed
    // records, and their later versions: no change of the books it held, nothing logged. A
    // change of a draw it held is logged all the same.
    sync::CatchUp catchUp;
    const auto catchingUp = [&](const sync::CloudChange& change) {
        return sync::applyRemoteChanges(db, {change}, std::nullopt, &catchUp).applied;
    };
    const std::string later2 = "2099-02-01T00:00:00.000Z";
    EXPECT_EQ(apply(drawChange("2024-03-01", 700, later, id + 4)), 1);  // held, and logged
    EXPECT_EQ(catchingUp(drawChange("2024-05-01", 100, later, id + 3)), 1);
    EXPECT_EQ(catchingUp(drawChange("2024-05-01", 150, later2, id + 3)), 1);
    EXPECT_EQ(kinds().size(), 5u);
    EXPECT_EQ(catchingUp(drawChange("2024-03-01", 900, later2, id + 4)), 1);
    ASSERT_EQ(kinds().size(), 6u);
    EXPECT_NE(kinds().back().find("以前の記録が別の端末で変更"), std::string::npos)
        << kinds().back();
}

// The record gate's table at the pull: a change with a bad value is not applied, the sync
// log says why in Japanese, and the rest of the page goes on.
TEST_F(SyncApply, EveryBadRowOfTheGatesTableIsLoggedNotApplied) {
    const RecordId cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
    db::createOrder(
        db, {.orderNumber = "#1", .orderDate = "2026-12-01", .items = {{cap, "", 1, 3000}}});
    db::createExpense(db, {.expenseDate = "2026-12-02", .amount = 500});
    db::createInventoryEntry(db, {.productId = cap, .entryDate = "2026-12-03", .quantity = 4});
    db::createDraw(db, {.drawDate = "2026-12-04", .amount = 1000});
    db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "");
    // Each record's last change, as another device would send it.
    std::map<std::string, sync::CloudChange> latest;
    for (const Json& row :
         db.select("SELECT entity_table, entity_id, payload FROM sync_outbox ORDER BY id"))
        latest[row["entity_table"].get<std::string>()] = {
            0,
            OTHER,
            row["entity_table"].get<std::string>(),
            row["entity_id"].get<std::string>(),
            "upsert",
            Json::parse(row["payload"].get<std::string>()),
            "2999-01-01T00:00:00.000Z"};
    db.exec("DELETE FROM sync_outbox");
    const auto books = [&] {
        Json all = Json::object();
        for (const char* table : {"products", "orders", "order_items", "expenses",
                                  "inventory_entries", "draws", "shared_settings"})
            all[table] = db.select(std::string("SELECT * FROM ") + table + " ORDER BY 1");
        return all;
    };
    const Json before = books();
    for (const BadRow& bad : badRows()) {
        if (bad.table == "settings") continue;  // this device's own, never pulled
        const bool line = bad.table == "order_items";
        sync::CloudChange change = latest.at(line ? "orders" : bad.table);
        change.payload["updated_at"] = change.changedAt;
        putBadValue(bad, line ? change.payload[db::LINES_KEY][0] : change.payload);
        const sync::ApplyReport report =
            sync::applyRemoteChanges(db, {change, upsert(99, "ok", T1)});
        EXPECT_EQ(report.applied, 1) << bad.table << "." << bad.column;
        ASSERT_EQ(report.failures.size(), 1u) << bad.table << "." << bad.column;
        const sync::SyncLogEntry logged = sync::listSyncLog(db).at(0);
        EXPECT_EQ(logged.kind, "failed");
        EXPECT_NE(logged.detail.find(bad.message), std::string::npos)
            << bad.table << "." << bad.column << ": " << logged.detail;
        db.exec("DELETE FROM products WHERE id = 99");
        db.exec("DELETE FROM sync_tombstones");
        db.exec("DELETE FROM sync_outbox");
        EXPECT_EQ(books(), before) << bad.table << "." << bad.column;
    }
}

// The record gate's table at "restore this version": a lost version with a bad value
// stays in the log, and nothing is written.
TEST_F(SyncApply, ALostVersionWithABadRowIsNotRestored) {
    const RecordId cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
    const RecordId order = db::createOrder(
        db, {.orderNumber = "#7", .orderDate = "2026-12-01", .items = {{cap, "", 2, 3000}}});
    const RecordId expense = db::createExpense(db, {.expenseDate = "2026-12-02", .amount = 1200});
    const std::map<std::string, Json> stored = {
        {"orders", sync::storedVersion(db, "orders", std::to_string(order))},
        {"expenses", sync::storedVersion(db, "expenses", std::to_string(expense))}};
    const auto counts = [&] {
        return db.select(
            "SELECT (SELECT COUNT(*) FROM orders) AS o, (SELECT COUNT(*) FROM"
            " order_items) AS i, (SELECT COUNT(*) FROM expenses) AS e");
    };
    const Json before = counts();
    for (const BadRow& bad : badRows()) {
        const bool line = bad.table == "order_items";
        if (!line && !stored.contains(bad.table)) continue;
        const std::string table = line ? "orders" : bad.table;
        Json lost = stored.at(table);
        putBadValue(bad, line ? lost[db::LINES_KEY][0] : lost);
        sync::appendSyncLog(db, {.kind = "conflict",
                                 .entityTable = table,
                                 .entityId = lost["id"].dump(),
                                 .title = "t",
                                 .lost = lost});
        const std::int64_t entry = sync::listSyncLog(db).at(0).id;
        try {
            sync::restoreLostVersion(db, entry);
            ADD_FAILURE() << bad.table << "." << bad.column << " was restored";
        } catch (const db::RecordRefused& e) {
            EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos)
                << bad.table << "." << bad.column << ": " << e.what();
        }
        EXPECT_EQ(counts(), before) << bad.table << "." << bad.column;
        EXPECT_TRUE(sync::canRestoreLostVersion(sync::listSyncLog(db).at(0)));
    }
}

// Signing in to another account: "send these books" queues every record of every kind,
// "replace them" leaves none of this device's records behind.
TEST_F(SyncApply, AnAccountChangeSendsEveryRecordOrDropsThemAll) {
    const RecordId category = db::createExpenseCategory(db, {.name = "撮影小物"});
    const RecordId cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
    db::replaceCostItems(db, cap, {{"本体", 900}});
    const RecordId lot = db::createBatch(db, {cap, "初回", 10, "", {{"製造", 9000}}});
    db::createOrder(
        db, {.orderNumber = "#1", .orderDate = "2026-12-01", .items = {{cap, "", 1, 3000}}});
    db::createExpense(
        db, {.expenseDate = "2026-12-02", .amount = 500, .categoryId = category, .batchId = lot});
    db::createInventoryEntry(db, {.productId = cap, .entryDate = "2026-12-03", .quantity = 4});
    db::createDraw(db, {.drawDate = "2026-12-04", .amount = 1000});
    db::setSharedSetting(db, "draw_plan_monthly", "1000");
    db::recordJournalExport(db, {"yayoi", "2026-12-01", "2026-12-04", 3}, {});
    db.exec("DELETE FROM sync_outbox");
    sync::writeSyncMetaKey(db, sync::LAST_REV_KEY, "77");

    const std::set<std::string> books = {
        "expense_categories", "products", "production_batches", "orders",         "expenses",
        "inventory_entries",  "draws",    "shared_settings",    "journal_exports"};
    sync::resendAllBooks(db);
    std::set<std::string> queued;
    for (const Json& row : db.select("SELECT DISTINCT entity_table FROM sync_outbox"
                                     " WHERE op = 'upsert'"))
        queued.insert(row["entity_table"].get<std::string>());
    // The lines go inside their parents' changes.
    queued.erase("order_items");
    queued.erase("product_cost_items");
    queued.erase("batch_cost_items");
    EXPECT_EQ(queued, books);
    EXPECT_EQ(sync::readSyncMeta(db).lastRev, 0);

    sync::writeSyncMetaKey(db, sync::LAST_REV_KEY, "77");
    sync::dropBooksForAccount(db);
    for (const std::string table :
         {"expense_categories WHERE is_system = 0", "products", "product_cost_items",
          "production_batches", "batch_cost_items", "orders", "order_items", "expenses",
          "inventory_entries", "draws", "shared_settings", "journal_exports", "sync_outbox"})
        EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM " + table)[0]["n"], 0) << table;
    EXPECT_FALSE(sync::hasLocalBooks(db));
    EXPECT_EQ(sync::readSyncMeta(db).lastRev, 0);
}

// What a page of changes reached, by the lists that show it: orders by id (a line by its
// order), the rest by list, an unknown table as everything.
TEST(TouchedLists, ChangesNameTheListsTheyReach) {
    sync::TouchedLists touched;
    touched.add("orders", "41", Json::object());
    touched.add("order_items", "900", {{"order_id", 42}});
    touched.add("order_items", "901", Json::object());  // a delete: no order to name
    touched.add("batch_cost_items", "7", Json::object());
    touched.add("expense_categories", "8", Json::object());
    touched.add("draws", "9", Json::object());
    touched.add("inventory_entries", "10", Json::object());
    touched.add("shared_settings", "draw_plan_monthly", Json::object());
    EXPECT_EQ(touched.orders, (std::set<std::int64_t>{41, 42}));
    EXPECT_EQ(touched.lists, (std::set<std::string>{"sales", "products", "expenses", "inventory",
                                                    "draws", "shared"}));
    sync::TouchedLists other;
    other.add("secrets", "1", Json::object());
    touched.merge(other);
    EXPECT_TRUE(touched.lists.contains("all"));
}

TEST_F(SyncApply, APageReportsWhatItReachedSkippedChangesLeftOut) {
    sync::CloudChange older = upsert(1, "first", T2);
    ASSERT_EQ(apply(older), 1);
    const sync::ApplyReport report =
        sync::applyRemoteChanges(db, {upsert(1, "stale", T1), upsert(2, "new", T2)});
    EXPECT_EQ(report.applied, 1);
    EXPECT_EQ(report.touched.lists, std::set<std::string>{"products"});
    EXPECT_TRUE(sync::applyRemoteChanges(db, {upsert(1, "stale", T1)}).touched.empty());
}

// The journal register travels like the books: another device's export is here to stop a
// second export of its days, and its removal is too. Nothing of it touches the lists.
TEST_F(SyncApply, AnotherDevicesJournalExportReachesTheRegister) {
    const std::string at = "2099-01-01T00:00:00.000Z";
    const Json payload = {{"id", 77},
                          {"format", "yayoi"},
                          {"range_start", "2026-01-01"},
                          {"range_end", "2026-06-30"},
                          {"entry_count", 12},
                          {"exported_at", at},
                          {"created_at", at},
                          {"updated_at", at}};
    EXPECT_EQ(apply({0, OTHER, "journal_exports", "77", "upsert", payload, at}), 1);
    const std::vector<JournalExport> rows = db::listJournalExports(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rangeEnd, "2026-06-30");
    EXPECT_EQ(rows[0].entryCount, 12);
    EXPECT_TRUE(db.select("SELECT 1 FROM sync_outbox").empty());  // not sent back
    sync::TouchedLists touched;
    touched.add("journal_exports", "77", payload);
    EXPECT_EQ(touched.lists, (std::set<std::string>{"journal"}));  // no list reloads
    EXPECT_EQ(apply({0, OTHER, "journal_exports", "77", "delete", Json::object(), at}), 1);
    EXPECT_TRUE(db::listJournalExports(db).empty());
}

// Two devices that wrote the same record to the same product while offline: the second
// device's line arriving here is named in the sync log; a correction of it is not.
TEST_F(SyncApply, ARecordWrittenAsNewByTwoDevicesIsNamedInTheSyncLog) {
    domain::JournalEntry entry;
    entry.date = "2026-03-01";
    entry.recordId = 5;
    entry.memo = "注文 #1";
    entry.debit = {{"売掛金", 1000}};
    entry.credit = {{"売上高", 1000}};
    db::recordJournalExport(db, {"yayoi", "2026-03-01", "2026-03-31", 1},
                            {{domain::JournalSource::Order, 5, "add", "v1", entry}});
    const std::string at = "2099-01-01T00:00:00.000Z";
    const auto line = [&](int id, const char* kind) {
        const Json payload = {{"id", id},          {"export_id", 900},
                              {"format", "yayoi"}, {"source", "order"},
                              {"record_id", 5},    {"kind", kind},
                              {"version", "v1"},   {"entry", db::journalEntryText(entry)},
                              {"created_at", at},  {"updated_at", at}};
        return sync::CloudChange{0,       OTHER, "journal_written", std::to_string(id), "upsert",
                                 payload, at};
    };
    EXPECT_EQ(apply(line(901, "change")), 1);
    EXPECT_TRUE(sync::listSyncLog(db).empty());
    EXPECT_EQ(apply(line(902, "add")), 1);
    const std::vector<sync::SyncLogEntry> log = sync::listSyncLog(db);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, "conflict");
    EXPECT_EQ(log[0].title, "仕訳 2026-03-01 注文 #1");
    EXPECT_NE(log[0].detail.find("2つの端末から弥生会計に書き出されています"), std::string::npos);
    EXPECT_EQ(db::journalWritten(db, "yayoi").records.begin()->second.adds, 2);
}

}  // namespace
}  // namespace korvela::testing
