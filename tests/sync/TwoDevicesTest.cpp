// Two devices of one account through the local cloud service started by with_cloud.sh.
#include <gtest/gtest.h>

#include <QThread>

#include <qcoro/qcorotask.h>

#include "CloudAccount.h"
#include "CloudClient.h"
#include "CloudDevice.h"
#include "Database.h"
#include "JsonBackup.h"
#include "Repositories.h"
#include "ShopImport.h"
#include "SyncLog.h"
#include "SyncMeta.h"
#include "SyncOps.h"
#include "TestHost.h"

namespace korvela::testing {
namespace {

class TwoDevices : public ::testing::Test {
protected:
    void SetUp() override {
        url = qEnvironmentVariable("KORVELA_CLOUD_URL").toStdString();
        key = qEnvironmentVariable("KORVELA_CLOUD_KEY").toStdString();
        if (url.empty()) GTEST_SKIP() << "no local cloud service";
        a.connect(url, key);
        b.connect(url, key);
        const std::string email = "two-" + db::newUuid().substr(0, 8) + "@example.com";
        ASSERT_FALSE(QCoro::waitFor(a.account.signUpWithEmail(email, "secret-1", "A")).error);
        ASSERT_FALSE(QCoro::waitFor(b.account.signInWithEmail(email, "secret-1")));
        a.refreshSession();
        b.refreshSession();
    }
    std::string url, key;
    CloudDevice a, b;
};

TEST_F(TwoDevices, RecordsMadeOnOneAppearOnTheOtherAndDeletesConverge) {
    const std::int64_t before = sync::countPendingOutbox(a.db);
    a.db.writeTransaction([&] {
        for (int i = 0; i < 250 - before; ++i)
            db::createProduct(a.db, {.name = "p" + std::to_string(1000 + i), .price = 100});
    });
    ASSERT_EQ(sync::countPendingOutbox(a.db), 250);
    EXPECT_EQ(a.uploadAll(), (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(sync::countPendingOutbox(a.db), 0);

    const sync::PullResult got = b.pull();
    EXPECT_TRUE(got.failures.empty());
    EXPECT_EQ(b.names(), a.names());
    EXPECT_EQ(sync::readSyncMeta(b.db).lastRev, got.cursor);
    // Applied under the gate: nothing of A's comes back into B's outbox.
    const std::int64_t echoed = b.db.select(
        "SELECT COUNT(*) AS n FROM sync_outbox WHERE entity_table = 'products'")[0]["n"];
    EXPECT_EQ(echoed, 0);

    // B deletes one and renames another; A follows. A's own changes come back skipped.
    const Json first = b.db.select("SELECT id FROM products ORDER BY name LIMIT 2");
    b.db.exec("DELETE FROM products WHERE id = ?", Json::array({first[0]["id"]}));
    b.db.exec(
        "UPDATE products SET name = 'renamed', updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', "
        "'now', '+1 second') WHERE id = ?",
        Json::array({first[1]["id"]}));
    b.uploadAll();
    const sync::PullResult back = a.pull();
    EXPECT_EQ(back.applied, 2);
    EXPECT_EQ(a.names(), b.names());
    EXPECT_EQ(a.names().size(), 249u);
    // Nothing new: a second pull applies nothing and keeps the cursor.
    const sync::PullResult again = a.pull();
    EXPECT_EQ(again.applied, 0);
    EXPECT_EQ(again.cursor, back.cursor);
}

TEST_F(TwoDevices, AnOrderArrivesWithItsLines) {
    // Lines sent before their order would be refused on the other side (foreign key).
    const RecordId tee = db::createProduct(a.db, {.name = "Tシャツ", .price = 4400});
    const RecordId cap = db::createProduct(a.db, {.name = "キャップ", .price = 3000});
    db::createOrder(a.db, {.orderNumber = "#1",
                           .orderDate = "2026-12-01",
                           .items = {{tee, "", 2, 4400}, {cap, "", 1, 3000}}});
    a.uploadAll();
    const sync::PullResult got = b.pull();
    EXPECT_TRUE(got.failures.empty()) << got.failures.front();
    const Json lines = b.db.select(
        "SELECT i.quantity, i.unit_price FROM order_items i JOIN orders o ON o.id = i.order_id "
        "WHERE o.order_number = '#1' ORDER BY i.unit_price DESC");
    EXPECT_EQ(lines, Json::parse(
                         R"([{"quantity":2,"unit_price":4400},{"quantity":1,"unit_price":3000}])"));
}

// Each edit writes the lines anew under new ids; whichever version of the parent wins, exactly
// its lines remain on both devices.
TEST_F(TwoDevices, LinesFollowTheVersionOfTheirParentThatWins) {
    const RecordId tee = db::createProduct(a.db, {.name = "Tシャツ", .price = 4400});
    OrderInput order{.orderNumber = "#1", .orderDate = "2026-12-01",
                         .items = {{tee, "", 3, 4400}}};
    const RecordId id = db::createOrder(a.db, order);
    db::replaceCostItems(a.db, tee, {{"生地", 1500}});
    a.uploadAll();
    ASSERT_TRUE(b.pull().failures.empty());

    // Both edit offline; B's edits come later and win.
    order.items = {{tee, "", 5, 4400}};
    db::updateOrder(a.db, id, order);
    db::replaceCostItems(a.db, tee, {{"生地", 1550}});
    QThread::msleep(20);
    order.items = {{tee, "", 4, 4400}};
    db::updateOrder(b.db, id, order);
    db::replaceCostItems(b.db, tee, {{"生地", 1600}});
    a.uploadAll();
    b.uploadAll();
    EXPECT_TRUE(a.pull().failures.empty());
    EXPECT_TRUE(b.pull().failures.empty());

    const std::string lines = "SELECT id, order_id, quantity FROM order_items ORDER BY id";
    const std::string costs = "SELECT id, product_id, unit_amount FROM product_cost_items";
    for (CloudDevice* device : {&a, &b}) {
        SCOPED_TRACE(device == &a ? "A" : "B");
        const Json got = device->db.select(lines);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["quantity"], 4);
        const Json cost = device->db.select(costs);
        ASSERT_EQ(cost.size(), 1u);
        EXPECT_EQ(cost[0]["unit_amount"], 1600);
    }
    EXPECT_EQ(a.db.select(lines), b.db.select(lines));
    EXPECT_EQ(a.db.select(costs), b.db.select(costs));
}

// A restore on one device while the other edits: the later of the two holds, with its lines.
TEST_F(TwoDevices, ARestoreAndAnEditElsewhereEndWithOneSetOfLines) {
    const RecordId tee = db::createProduct(a.db, {.name = "Tシャツ", .price = 4400});
    OrderInput order{.orderNumber = "#1", .orderDate = "2026-12-01",
                         .items = {{tee, "", 3, 4400}}};
    const RecordId id = db::createOrder(a.db, order);
    const Json backup = backup::buildJsonBackup(a.db);
    a.uploadAll();
    ASSERT_TRUE(b.pull().failures.empty());

    order.items = {{tee, "", 2, 4400}, {tee, "", 1, 3300}};
    db::updateOrder(b.db, id, order);
    QThread::msleep(20);
    backup::restoreJsonBackup(a.db, backup);
    b.uploadAll();
    a.uploadAll();
    EXPECT_TRUE(a.pull().failures.empty());
    EXPECT_TRUE(b.pull().failures.empty());

    const std::string lines = "SELECT id, order_id, quantity, unit_price FROM order_items";
    EXPECT_EQ(a.db.select(lines), b.db.select(lines));
    const Json got = b.db.select(lines);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["quantity"], 3);
}

TEST_F(TwoDevices, AnEditMadeBeforeADeleteElsewhereDoesNotBringTheRecordBack) {
    const RecordId cap = db::createProduct(a.db, {.name = "キャップ", .price = 3000});
    a.uploadAll();
    ASSERT_TRUE(b.pull().failures.empty());
    // B edits offline; A deletes a little later, and both come back online.
    b.db.exec("UPDATE products SET price = 3200, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', "
              "'now') WHERE id = ?",
              Json::array({cap}));
    QThread::msleep(20);
    a.db.exec("DELETE FROM products WHERE id = ?", Json::array({cap}));
    a.uploadAll();
    b.uploadAll();
    a.pull();
    b.pull();
    EXPECT_EQ(a.names(), b.names());
    EXPECT_TRUE(a.db.select("SELECT 1 FROM products WHERE id = ?", Json::array({cap})).empty());
}

TEST_F(TwoDevices, TwoSalesUnderOneNumberBothReachBothDevices) {
    const RecordId cap = db::createProduct(a.db, {.name = "キャップ", .price = 3000});
    a.uploadAll();
    ASSERT_TRUE(b.pull().failures.empty());
    // Each device gives its sale its own next number: the same one.
    const auto first = db::createOrderWithNextNumber(
        a.db, {.orderDate = "2026-12-01", .items = {{cap, "", 1, 3000}}});
    QThread::msleep(20);
    const auto second = db::createOrderWithNextNumber(
        b.db, {.orderDate = "2026-12-01", .items = {{cap, "", 2, 3000}}});
    ASSERT_EQ(first.orderNumber, second.orderNumber);
    a.uploadAll();
    b.uploadAll();
    EXPECT_TRUE(a.pull().failures.empty());
    EXPECT_TRUE(b.pull().failures.empty());
    const std::string numbers = "SELECT id, order_number FROM orders ORDER BY id";
    EXPECT_EQ(a.db.select(numbers), b.db.select(numbers));
    EXPECT_EQ(a.db.select(numbers).size(), 2u);
    // The earlier sale keeps its number.
    EXPECT_EQ(a.db.select("SELECT order_number FROM orders WHERE id = ?",
                          Json::array({first.id}))[0]["order_number"],
              first.orderNumber);
    EXPECT_EQ(b.db.select("SELECT COUNT(*) AS n FROM order_items")[0]["n"], 2);
}

// The same category made on both devices, each with an expense: both devices end with one
// category and both expenses under it, and each shows what was merged.
TEST_F(TwoDevices, SameNamedCategoriesMergeAndTheirExpensesFollow) {
    const RecordId mine = db::createExpenseCategory(a.db, {.name = "撮影小物"});
    db::createExpense(a.db, {.expenseDate = "2026-12-01", .amount = 100, .categoryId = mine});
    QThread::msleep(20);
    const RecordId theirs = db::createExpenseCategory(b.db, {.name = "撮影小物"});
    db::createExpense(b.db, {.expenseDate = "2026-12-01", .amount = 200, .categoryId = theirs});
    a.uploadAll();
    b.uploadAll();
    EXPECT_TRUE(a.pull().failures.empty());
    EXPECT_TRUE(b.pull().failures.empty());
    const std::string rows =
        "SELECT c.id, c.name, e.amount FROM expenses e JOIN expense_categories c"
        " ON c.id = e.category_id ORDER BY e.amount";
    EXPECT_EQ(a.db.select(rows), b.db.select(rows));
    const Json got = a.db.select(rows);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["id"], mine);  // the first made
    EXPECT_EQ(got[1]["id"], mine);
    for (CloudDevice* device : {&a, &b})
        EXPECT_EQ(sync::listSyncLog(device->db).at(0).kind, "merged");
}

TEST_F(TwoDevices, AnOrderImportedOnOneIsNotImportedAgainOnTheOther) {
    const std::string csv =
        "Name,Id,Financial Status,Created at,Lineitem quantity,Lineitem name,Lineitem price\n"
        "#1046,5046,paid,2026-12-01 10:00:00 +0900,1,Hoodie,11800\n"
        "#1047,5047,pending,2026-12-02 10:00:00 +0900,2,Tee,3500\n";
    const auto orders = exports::groupShopifyOrders(exports::parseShopifyCsv(csv));
    EXPECT_EQ(exports::importShopifyOrders(a.db, orders).orders, 2);
    a.uploadAll();
    const sync::PullResult got = b.pull();
    ASSERT_TRUE(got.failures.empty()) << got.failures.front();
    // B takes the same file: the orders are there, by the shop's identity.
    const exports::ImportResult again = exports::importShopifyOrders(b.db, orders);
    EXPECT_EQ(again.orders, 0);
    EXPECT_EQ(again.present, (std::vector<std::string>{"#1046", "#1047"}));
    EXPECT_EQ(b.db.select("SELECT COUNT(*) AS n FROM orders")[0]["n"], 2);
    // And a sale entered on B takes the app's own series.
    EXPECT_EQ(db::nextOrderNumber(b.db), "M-0001");
}

TEST_F(TwoDevices, ADeviceWithTenThousandChangesToFetchCatchesUpAndShowsHowFar) {
    a.addProducts(10000, 100000);
    const std::int64_t uploaded = sync::countPendingOutbox(a.db);
    a.uploadAll();

    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    const sync::PullResult got = QCoro::waitFor(sync::pullChanges(
        b.db, b.client(), b.session.accessToken, sync::inlineRunner(),
        [&](std::int64_t pulled, std::int64_t known) { seen.emplace_back(pulled, known); }));
    EXPECT_TRUE(got.failures.empty());
    EXPECT_EQ(b.names().size(), 10000u);
    EXPECT_EQ(b.names(), a.names());
    // Page by page, of the count the cloud gave at the start.
    ASSERT_GE(seen.size(), 20u);
    EXPECT_EQ(seen.front(), std::make_pair(std::int64_t(500), uploaded));
    EXPECT_EQ(seen.back(), std::make_pair(uploaded, uploaded));
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].first, seen[i - 1].first);
}

}  // namespace
}  // namespace korvela::testing
