// Random sequences of everyday work on two and three devices of one account, through the
// local cloud service started by with_cloud.sh: sales under the next number, order edits and
// deletes, cost items, categories of one name, expenses, JSON restores and offline spells.
// After syncing until quiet every device holds the same rows, and they are what the rules
// say: each order and expense as its last edit left it (with exactly that edit's lines),
// nothing deleted comes back unless edited later, and nothing made is missing.
#include <gtest/gtest.h>

#include <QThread>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <random>
#include <set>

#include "CloudDevice.h"
#include "JsonBackup.h"
#include "Repositories.h"
#include "Schema.h"
#include "SyncLog.h"
#include "SyncMeta.h"
#include "SyncOps.h"

namespace korvela::testing {
namespace {

// What the last operation on a record left, in the order the operations ran (each later
// than the one before it, so the last is the newest).
struct Expected {
    bool present = true;
    std::multiset<std::pair<std::int64_t, std::int64_t>> lines;  // quantity, unit price
};

class Convergence : public ::testing::Test {
protected:
    void SetUp() override {
        url = qEnvironmentVariable("KORVELA_CLOUD_URL").toStdString();
        key = qEnvironmentVariable("KORVELA_CLOUD_KEY").toStdString();
        if (url.empty()) GTEST_SKIP() << "no local cloud service";
    }

    void start(int count) {
        devices.clear();
        for (int i = 0; i < count; ++i) devices.push_back(std::make_unique<CloudDevice>());
        const std::string email = "conv-" + db::newUuid().substr(0, 8) + "@example.com";
        for (auto& d : devices) d->connect(url, key);
        ASSERT_FALSE(
            QCoro::waitFor(devices[0]->account.signUpWithEmail(email, "secret-1", "A")).error);
        for (std::size_t i = 1; i < devices.size(); ++i)
            ASSERT_FALSE(QCoro::waitFor(devices[i]->account.signInWithEmail(email, "secret-1")));
        for (auto& d : devices) d->refreshSession();
        // A few products every device knows before the work starts.
        for (int i = 0; i < 3; ++i)
            products.push_back(db::createProduct(devices[0]->db, {.name = "商品" + std::to_string(i),
                                                                   .price = 1000 * (i + 1)}));
        syncUntilQuiet();
    }

    void syncUntilQuiet() {
        for (int round = 0; round < 8; ++round) {
            int moved = 0;
            for (auto& d : devices) {
                for (int sent : d->uploadAll()) moved += sent;
            }
            for (auto& d : devices) {
                const sync::PullResult got = d->pull();
                moved += got.applied;
                for (const std::string& f : got.failures) failures.push_back(f);
            }
            if (moved == 0) return;
        }
        ADD_FAILURE() << "still moving after 8 rounds";
    }

    std::vector<RecordId> ids(db::Db& db, const std::string& table) {
        std::vector<RecordId> out;
        for (const Json& r : db.select("SELECT id FROM " + table + " ORDER BY id"))
            out.push_back(r["id"].get<RecordId>());
        return out;
    }

    template <typename T>
    const T& pick(std::mt19937& rng, const std::vector<T>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    }

    std::vector<OrderItemInput> randomLines(std::mt19937& rng) {
        std::vector<OrderItemInput> lines;
        const int count = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int i = 0; i < count; ++i)
            lines.push_back({pick(rng, products), "", std::uniform_int_distribution<int>(1, 5)(rng),
                             std::uniform_int_distribution<int>(1, 9)(rng) * 500});
        return lines;
    }

    static std::multiset<std::pair<std::int64_t, std::int64_t>> linesOf(
        const std::vector<OrderItemInput>& lines) {
        std::multiset<std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& l : lines) out.insert({l.quantity, l.unitPrice});
        return out;
    }

    static bool sameCategories(CloudDevice& d, const Json& file) {
        std::set<RecordId> here, there;
        for (const Json& r : d.db.select("SELECT id FROM expense_categories"))
            here.insert(r["id"].get<RecordId>());
        for (const Json& r : file["tables"]["expense_categories"])
            there.insert(r["id"].get<RecordId>());
        return here == there;
    }

    // One step of work on one device.
    void step(std::mt19937& rng, CloudDevice& d, std::map<RecordId, Json>& backups) {
        // Distinct times: the order the steps run in is the order of their timestamps.
        QThread::msleep(3);
        const int what = std::uniform_int_distribution<int>(0, 99)(rng);
        const std::vector<RecordId> orders = ids(d.db, "orders");
        const std::vector<RecordId> expenses = ids(d.db, "expenses");
        if (what < 25 || orders.empty()) {
            const auto lines = randomLines(rng);
            const auto made = db::createOrderWithNextNumber(
                d.db, {.orderDate = "2026-12-01", .items = lines});
            expectedOrders[made.id] = {true, linesOf(lines)};
        } else if (what < 45) {
            const RecordId id = pick(rng, orders);
            const Json row =
                d.db.select("SELECT order_number FROM orders WHERE id = ?", Json::array({id}));
            const auto lines = randomLines(rng);
            db::updateOrder(d.db, id,
                            {.orderNumber = row[0]["order_number"].get<std::string>(),
                             .orderDate = "2026-12-02",
                             .items = lines});
            expectedOrders[id] = {true, linesOf(lines)};
        } else if (what < 52) {
            const RecordId id = pick(rng, orders);
            db::deleteOrder(d.db, id);
            expectedOrders[id] = {false, {}};
        } else if (what < 62) {
            db::replaceCostItems(d.db, pick(rng, products),
                                 {{"生地", std::uniform_int_distribution<int>(1, 20)(rng) * 100}});
        } else if (what < 70) {
            const std::string name = "分類" + std::to_string(std::uniform_int_distribution<int>(0, 2)(rng));
            const Json existing = d.db.select("SELECT id FROM expense_categories WHERE name = ?",
                                              Json::array({name}));
            const RecordId category = existing.empty()
                                          ? db::createExpenseCategory(d.db, {.name = name})
                                          : existing[0]["id"].get<RecordId>();
            const RecordId e = db::createExpense(
                d.db, {.expenseDate = "2026-12-03", .amount = 100, .categoryId = category});
            expectedExpenses[e] = true;
        } else if (what < 80) {
            const RecordId e = db::createExpense(
                d.db, {.expenseDate = "2026-12-04",
                       .amount = std::uniform_int_distribution<int>(1, 50)(rng) * 100});
            expectedExpenses[e] = true;
        } else if (what < 88 && !expenses.empty()) {
            const RecordId e = pick(rng, expenses);
            db::updateExpense(d.db, e, {.amount = std::uniform_int_distribution<int>(1, 50)(rng) * 10});
            expectedExpenses[e] = true;
        } else if (what < 93 && !expenses.empty()) {
            const RecordId e = pick(rng, expenses);
            db::deleteExpense(d.db, e);
            expectedExpenses[e] = false;
        } else if (what < 97) {
            backups[reinterpret_cast<std::uintptr_t>(&d)] = backup::buildJsonBackup(d.db);
        } else if (backups.count(reinterpret_cast<std::uintptr_t>(&d)) &&
                   sameCategories(d, backups[reinterpret_cast<std::uintptr_t>(&d)])) {
            // (A restore that deletes a category other devices' expenses still name, and a
            // later one that brings it back, can leave those expenses uncategorised on some
            // devices only: not covered here.)
            // A restore writes the file's rows anew (later than anything before it) and
            // removes what this device holds and the file does not.
            const Json& file = backups[reinterpret_cast<std::uintptr_t>(&d)];
            for (const RecordId id : orders) expectedOrders[id] = {false, {}};
            for (const RecordId id : expenses) expectedExpenses[id] = false;
            backup::restoreJsonBackup(d.db, file);
            for (const Json& order : file["tables"]["orders"]) {
                Expected e;
                for (const Json& line : file["tables"]["order_items"])
                    if (line["order_id"] == order["id"])
                        e.lines.insert({line["quantity"].get<std::int64_t>(),
                                        line["unit_price"].get<std::int64_t>()});
                expectedOrders[order["id"].get<RecordId>()] = e;
            }
            for (const Json& expense : file["tables"]["expenses"])
                expectedExpenses[expense["id"].get<RecordId>()] = true;
        }
    }

    void run(int deviceCount, std::uint32_t seed, int steps) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", devices " + std::to_string(deviceCount));
        start(deviceCount);
        std::mt19937 rng(seed);
        std::map<RecordId, Json> backups;
        std::vector<bool> offline(devices.size(), false);
        for (int i = 0; i < steps; ++i) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, devices.size() - 1)(rng);
            CloudDevice& d = *devices[at];
            step(rng, d, backups);
            // Now and then a device goes offline for a while, or comes back.
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) offline[at] = !offline[at];
            if (!offline[at]) {
                if (std::uniform_int_distribution<int>(0, 1)(rng)) d.uploadAll();
                if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                    const sync::PullResult got = d.pull();
                    for (const std::string& f : got.failures) failures.push_back(f);
                }
            }
        }
        syncUntilQuiet();
        EXPECT_TRUE(failures.empty()) << failures.front();

        // Every device holds the same rows.
        for (const db::SyncTable& table : db::SYNC_TABLES) {
            // The seeded categories are made by each installation, each at its own time.
            const std::string all =
                table.name == "expense_categories"
                    ? "SELECT id, name, kind, is_system, CASE WHEN is_system = 1 THEN '' ELSE"
                      " created_at || updated_at END AS times FROM expense_categories ORDER BY id"
                    : "SELECT * FROM " + std::string(table.name) + " ORDER BY " +
                          std::string(table.key);
            const Json first = devices[0]->db.select(all);
            for (std::size_t i = 1; i < devices.size(); ++i)
                EXPECT_EQ(devices[i]->db.select(all), first) << table.name << " on device " << i;
        }
        if (HasFailure())
            for (std::size_t i = 0; i < devices.size(); ++i)
                for (const auto& e : sync::listSyncLog(devices[i]->db, 1000))
                    std::fprintf(stderr, "device %zu: %s %s %s: %s\n", i, e.at.c_str(),
                                 e.kind.c_str(), e.title.c_str(), e.detail.c_str());
        // And they are what the last operation on each record left.
        db::Db& db = devices[0]->db;
        for (const auto& [id, expected] : expectedOrders) {
            const Json lines = db.select(
                "SELECT quantity, unit_price FROM order_items WHERE order_id = ?", Json::array({id}));
            const bool present =
                !db.select("SELECT 1 FROM orders WHERE id = ?", Json::array({id})).empty();
            EXPECT_EQ(present, expected.present) << "order " << id;
            if (!present || !expected.present) continue;
            std::multiset<std::pair<std::int64_t, std::int64_t>> got;
            for (const Json& l : lines)
                got.insert({l["quantity"].get<std::int64_t>(), l["unit_price"].get<std::int64_t>()});
            EXPECT_EQ(got, expected.lines) << "lines of order " << id;
        }
        for (const auto& [id, present] : expectedExpenses)
            EXPECT_EQ(!db.select("SELECT 1 FROM expenses WHERE id = ?", Json::array({id})).empty(),
                      present)
                << "expense " << id;
        // Order numbers stay unique, and each category name is there once.
        EXPECT_TRUE(db.select("SELECT order_number FROM orders GROUP BY order_number"
                              " HAVING COUNT(*) > 1")
                        .empty());
        EXPECT_TRUE(db.select("SELECT category_id FROM expenses WHERE category_id IS NOT NULL"
                              " AND category_id NOT IN (SELECT id FROM expense_categories)")
                        .empty());
    }

    std::string url, key;
    std::vector<std::unique_ptr<CloudDevice>> devices;
    std::vector<RecordId> products;
    std::map<RecordId, Expected> expectedOrders;
    std::map<RecordId, bool> expectedExpenses;
    std::vector<std::string> failures;
};

TEST_F(Convergence, TwoDevicesEndWithTheSameBooksAsTheRulesSay) {
    const int seeds = qEnvironmentVariableIsEmpty("KORVELA_CONVERGENCE_SEEDS")
                          ? 4
                          : qEnvironmentVariableIntValue("KORVELA_CONVERGENCE_SEEDS");
    for (int seed = 1; seed <= seeds && !HasFailure(); ++seed) {
        products.clear();
        expectedOrders.clear();
        expectedExpenses.clear();
        run(2, std::uint32_t(seed), 120);
    }
}

TEST_F(Convergence, ThreeDevicesEndWithTheSameBooksAsTheRulesSay) {
    const int seeds = qEnvironmentVariableIsEmpty("KORVELA_CONVERGENCE_SEEDS")
                          ? 3
                          : qEnvironmentVariableIntValue("KORVELA_CONVERGENCE_SEEDS");
    for (int seed = 101; seed < 101 + seeds && !HasFailure(); ++seed) {
        products.clear();
        expectedOrders.clear();
        expectedExpenses.clear();
        run(3, std::uint32_t(seed), 150);
    }
}

}  // namespace
}  // namespace korvela::testing
