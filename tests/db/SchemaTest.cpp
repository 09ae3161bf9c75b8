/*
 * Runs the finance database's migrations on real files and checks the resulting schema through
 * SQL. Some tests load a new file and look at its seed rows, triggers, view and constraints. The
 * upgrade tests first load a file with a leading slice of the migration list, write rows in that
 * older shape and close it, then load the same file with the full list and compare what survived.
 * Several also read the sync outbox, because an upgrade must queue nothing by itself while later
 * edits must still be captured.
 */
#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostError.h"
#include "Schema.h"
#include "SqlDatabase.h"
#include "SqlService.h"
#include "TestHost.h"

using korvela::Json;
using korvela::db::DB_URL;
using korvela::host::HostError;
using korvela::host::SqlDatabase;
using korvela::testing::TestHost;
using ::testing::HasSubstr;

using korvela::testing::errorOf;

namespace {

// Name and kind of the seeded expense categories, in id order: the entry at index i must be stored
// with id i + 1, so the order here is part of what is checked.
const std::vector<std::pair<std::string, std::string>> SEEDED = {
    {"商品仕入", "variable"},  {"製造", "variable"},   {"印刷", "variable"},
    {"刺繍", "variable"},      {"タグ", "variable"},   {"梱包材", "variable"},
    {"送料", "variable"},      {"広告", "variable"},   {"SNS", "variable"},
    {"Shopify", "fixed"},      {"ドメイン", "fixed"},  {"サーバー", "fixed"},
    {"ソフトウェア", "fixed"}, {"撮影", "variable"},   {"カメラ", "fixed"},
    {"機材", "fixed"},         {"交通費", "variable"}, {"外注費", "variable"},
    {"その他", "variable"},
};

// Compares the whole category table with SEEDED, so an extra, missing, renamed or reordered row
// fails.
void expectSeededCategories(const SqlDatabase& db) {
    const Json rows =
        db.select("SELECT id, name, kind, is_system FROM expense_categories ORDER BY id");
    // A shorter result would make rows[i] run past its end, so a count mismatch returns here. It
    // returns from this helper only; the calling test goes on.
    ASSERT_EQ(rows.size(), SEEDED.size());
    for (std::size_t i = 0; i < SEEDED.size(); ++i) {
        // Ids have no gaps: 商品仕入 at index 0 is id 1, and その他 at index 18 is id 19.
        EXPECT_EQ(rows[i]["id"], i + 1);
        EXPECT_EQ(rows[i]["name"], SEEDED[i].first);
        EXPECT_EQ(rows[i]["kind"], SEEDED[i].second);
        EXPECT_EQ(rows[i]["is_system"], 1);
    }
}

}  // namespace

// Loads a file that does not exist yet, so the full migration list runs in one go, and then checks
// what it leaves behind.
TEST(Schema, FirstLoadAppliesBothVersionsWithSeededCategoriesViewAndTriggers) {
    TestHost t;
    SqlDatabase db(t.bridge());
    db.load(DB_URL);
    EXPECT_TRUE(
        QFile::exists(QString::fromStdString(t.configPath(QStringLiteral("korvela-finance.db")))));

    // The exact dump pins number, order and description of every applied migration, so adding one
    // means extending this string. It also relies on Json keeping the selected column order, with
    // version before description.
    EXPECT_EQ(
        db.select("SELECT version, description FROM _korvela_migrations ORDER BY version").dump(),
        R"([{"version":1,"description":"initial schema"},{"version":2,"description":"multi-device sync foundation"},{"version":3,"description":"shop order identity"},{"version":4,"description":"local delete markers"},{"version":5,"description":"lines follow their parent"},{"version":6,"description":"sync log"},{"version":7,"description":"closed books in the sync log"},{"version":8,"description":"journal export register"},{"version":9,"description":"dated lots"},{"version":10,"description":"household use"},{"version":11,"description":"journal register by record"}])");
    expectSeededCategories(db);
    const Json created = db.select("SELECT created_at FROM expense_categories WHERE id = 1");
    EXPECT_THAT(created[0]["created_at"].get<std::string>(),
                ::testing::MatchesRegex(korvela::testing::TIMESTAMP_PATTERN));

    // Expected names are built from SYNC_TABLES, four for each table, so a table added there
    // without its triggers fails the comparison below.
    std::vector<std::string> expectedTriggers;
    for (const auto& table : korvela::db::SYNC_TABLES) {
        for (const char* suffix : {"_delete", "_tombstone", "_update", "_upsert"})
            expectedTriggers.push_back("trg_" + std::string(table.name) + suffix);
    }
    // SYNC_TABLES need not be alphabetical, while the query sorts by name. Both sides are sorted
    // by bytes so that the vectors can be compared element by element.
    std::sort(expectedTriggers.begin(), expectedTriggers.end());
    std::vector<std::string> triggers;
    for (const Json& row :
         db.select("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"))
        triggers.push_back(row["name"]);
    // 52 is 13 tables times 4 triggers. The expected list is derived from SYNC_TABLES and would
    // shrink along with it; this fixed number would still notice a table dropped from both.
    EXPECT_EQ(triggers.size(), 52u);
    EXPECT_EQ(triggers, expectedTriggers);

    // Creating the schema and seeding the categories must not count as local changes, or a new
    // device would start with rows waiting to be sent.
    EXPECT_TRUE(db.select("SELECT * FROM sync_outbox").empty());
    // These tables must stay outside change capture, so no trigger of whatever name may be
    // attached to them. The table name is a bound parameter, and it is printed when the check
    // fails.
    for (const char* table : {"settings", "audit_log", "backups", "sync_meta", "sync_outbox"}) {
        EXPECT_TRUE(
            db.select("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?",
                      Json::array({table}))
                .empty())
            << table;
    }
}

// Fills one order with two lines and one order with none, then reads the sales view. Order-level
// figures appear in full on each line's row, so summing them over rows counts them more than once:
// here order_discount would add up to 2000 for a discount of 1000.
TEST(Schema, SalesViewRepeatsOrderFiguresOnEachLineAndLosesDeletedOrders) {
    TestHost t;
    SqlDatabase db(t.bridge());
    db.load(DB_URL);
    db.execute("INSERT INTO products (id, name) VALUES (1, 'Tシャツ')");
    db.execute(
        "INSERT INTO orders (id, order_number, order_date, discount, shipping_income, payment_fee)"
        " VALUES (10, '#1', '2026-12-01', 1000, 800, 120)");
    db.execute(
        "INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES (100, 10, "
        "1, 2, 4400)");
    db.execute(
        "INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES (101, 10, "
        "1, 1, 3000)");
    db.execute("INSERT INTO orders (id, order_number, order_date) VALUES (11, '#2', '2026-12-02')");

    const Json rows = db.select("SELECT * FROM sales ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);  // the order without lines has no row
    std::vector<std::string> columns;
    // The keys come out in the view's column order, so moving a column fails this as well as
    // renaming one.
    for (const auto& [key, value] : rows[0].items()) columns.push_back(key);
    EXPECT_EQ(columns,
              (std::vector<std::string>{"id", "order_id", "date", "order_number", "product_id",
                                        "quantity", "unit_price", "line_subtotal", "order_discount",
                                        "shipping_income", "payment_fee", "channel",
                                        "payment_method", "customer_name", "status", "memo"}));
    // Quantity 2 times unit price 4400, before the order's discount.
    EXPECT_EQ(rows[0]["line_subtotal"], 8800);
    for (const Json& row : rows) {
        EXPECT_EQ(row["order_discount"], 1000);
        EXPECT_EQ(row["shipping_income"], 800);
        EXPECT_EQ(row["payment_fee"], 120);
        // The insert gave neither channel nor status, so these two values come from the orders
        // table's defaults.
        EXPECT_EQ(row["channel"], "Shopify");
        EXPECT_EQ(row["status"], "paid");
    }

    // Only the order is deleted. Its lines must go with it through the foreign key, and the view
    // then has nothing left to show.
    db.execute("DELETE FROM orders WHERE id = 10");
    EXPECT_TRUE(db.select("SELECT * FROM order_items").empty());
    EXPECT_TRUE(db.select("SELECT * FROM sales").empty());
}

// Tries statements the database itself must reject, then checks what deleting a referenced row
// does to the rows that point at it.
TEST(Schema, ConstraintsRefuseInvalidRows) {
    TestHost t;
    SqlDatabase db(t.bridge());
    db.load(DB_URL);
    db.execute("INSERT INTO products (id, name) VALUES (1, 'P')");
    // Order 10 serves two cases below: its number #1 is the duplicate, and it is the valid parent
    // for lines whose quantity or product is wrong.
    db.execute("INSERT INTO orders (id, order_number, order_date) VALUES (10, '#1', '2026-12-01')");

    // Each statement is paired with a part of the error it must raise. The UNIQUE cases name the
    // column, so a failure of some other constraint does not pass for them; その他 clashes with a
    // seeded category.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"INSERT INTO order_items (order_id, product_id, quantity) VALUES (10, 1, 0)",
         "CHECK constraint failed"},
        {"INSERT INTO production_batches (product_id, batch_name, quantity) VALUES (1, 'L', -1)",
         "CHECK constraint failed"},
        {"INSERT INTO orders (order_number, order_date, status) VALUES ('#2', '2026-12-01', "
         "'shipped')",
         "CHECK constraint failed"},
        {"INSERT INTO expenses (expense_date, allocation_method) VALUES ('2026-12-01', 'equal')",
         "CHECK constraint failed"},
        {"INSERT INTO draws (draw_date, amount) VALUES ('2026-12-01', -5)",
         "CHECK constraint failed"},
        {"INSERT INTO expense_categories (name) VALUES ('その他')",
         "UNIQUE constraint failed: expense_categories.name"},
        {"INSERT INTO orders (order_number, order_date) VALUES ('#1', '2026-12-02')",
         "UNIQUE constraint failed: orders.order_number"},
        {"INSERT INTO order_items (order_id, product_id) VALUES (10, 999)",
         "FOREIGN KEY constraint failed"},
    };
    for (const auto& [sql, text] : refused) {
        // Adds the statement to a failure message, since the cases share one assertion.
        SCOPED_TRACE(sql);
        EXPECT_THAT(errorOf([&] { db.execute(sql); }), HasSubstr(text));
    }

    // A product with an order line cannot be deleted; deleting a category or lot clears
    // the expense's reference instead of deleting it.
    db.execute("INSERT INTO order_items (order_id, product_id) VALUES (10, 1)");
    // At this point the order line is the only row written here that refers to product 1, as the
    // lot is added afterwards, so the refusal comes from that line.
    EXPECT_EQ(errorOf([&] { db.execute("DELETE FROM products WHERE id = 1"); }),
              "FOREIGN KEY constraint failed");
    // Id 50 lies beyond the seeded ids 1 to 19, so it cannot collide with them.
    db.execute("INSERT INTO expense_categories (id, name) VALUES (50, '自分の分類')");
    db.execute("INSERT INTO production_batches (id, product_id, batch_name) VALUES (7, 1, 'L1')");
    db.execute(
        "INSERT INTO expenses (id, expense_date, amount, category_id, batch_id) VALUES (1, "
        "'2026-12-01', 500, 50, 7)");
    db.execute("DELETE FROM expense_categories WHERE id = 50");
    db.execute("DELETE FROM production_batches WHERE id = 7");
    // The expense is still there with its amount, and only its two references have become null.
    const Json expense = db.select("SELECT amount, category_id, batch_id FROM expenses")[0];
    EXPECT_EQ(expense["amount"], 500);
    EXPECT_TRUE(expense["category_id"].is_null());
    EXPECT_TRUE(expense["batch_id"].is_null());
}

// Upgrades a file holding version 1 data. Business records are cleared and the categories return
// to the seeded set, while settings stay and a copy of the file is put in the backups folder.
TEST(Schema, VersionOneFileIsUpgradedOnceKeepingSettingsAndACopyOfItsRecords) {
    QTemporaryDir dir;
    const std::string config = dir.path().toStdString();
    auto migrations = korvela::db::schemaMigrations();
    {
        // Given the first migration alone, this service stops at version 1, which leaves a file
        // like one from before the upgrade.
        korvela::host::SqlService v1only(config, {{DB_URL, {migrations[0]}}});
        v1only.load(DB_URL);
        const auto run = [&](const std::string& sql) {
            v1only.execute(DB_URL, sql, Json::array());
        };
        // The two settings use different timestamp forms on purpose: this one has a space and no
        // fraction, the next is already ISO with milliseconds.
        run("INSERT INTO settings (key, value, updated_at) VALUES ('theme', 'dark', '2025-01-02 "
            "03:04:05')");
        run("INSERT INTO settings (key, value, updated_at) VALUES ('currency', 'JPY', "
            "'2025-03-04T05:06:07.890Z')");
        run("INSERT INTO products (name) VALUES ('旧商品')");
        run("INSERT INTO orders (order_number, order_date) VALUES ('#1', '2025-01-01')");
        // Refers to order 1 and product 1, the ids the first inserts into those tables receive.
        run("INSERT INTO order_items (order_id, product_id) VALUES (1, 1)");
        run("INSERT INTO expenses (expense_date, amount) VALUES ('2025-01-01', 1200)");
        run("INSERT INTO expense_categories (name) VALUES ('自分の分類')");
        run("INSERT INTO backups (file_name, file_path) VALUES ('a.db', '/x/a.db')");
        // Closed before a second service opens the same file for the upgrade.
        v1only.close(std::nullopt);
    }

    // Same folder and URL, so this opens the version 1 file. Its migration table already lists
    // version 1, and loading applies versions 2 to 11.
    korvela::host::SqlService full(config, {{DB_URL, migrations}});
    full.load(DB_URL);
    const auto query = [&](const std::string& sql) {
        return full.select(DB_URL, sql, Json::array());
    };
    for (const char* table : {"products", "orders", "order_items", "expenses", "backups",
                              "audit_log", "inventory_entries", "sync_outbox"}) {
        EXPECT_EQ(query(std::string("SELECT COUNT(*) AS n FROM ") + table)[0]["n"], 0) << table;
    }
    // The theme time is rewritten from 2025-01-02 03:04:05 to 2025-01-02T03:04:05.000Z, while the
    // currency time, already in that form, is unchanged.
    EXPECT_EQ(
        query("SELECT key, updated_at FROM settings ORDER BY key").dump(),
        R"([{"key":"currency","updated_at":"2025-03-04T05:06:07.890Z"},{"key":"theme","updated_at":"2025-01-02T03:04:05.000Z"}])");
    const Json categories = query("SELECT id, name FROM expense_categories ORDER BY id");
    // The category added under version 1 is gone, leaving the 19 seeded ones.
    ASSERT_EQ(categories.size(), 19u);
    EXPECT_EQ(categories[18]["id"], 19);
    EXPECT_EQ(categories[18]["name"], "その他");
    // New ids start after the seeded categories again.
    full.execute(DB_URL, "INSERT INTO expense_categories (name) VALUES ('新しい分類')",
                 Json::array());
    EXPECT_EQ(query("SELECT MAX(id) AS id FROM expense_categories")[0]["id"], 20);

    // Ten versions are applied in this load, yet one copy is made, named after version 2, the
    // first of them.
    const QStringList copies = QDir(dir.filePath(QStringLiteral("backups"))).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies[0].startsWith(QStringLiteral("korvela-finance-pre-v2-")));

    // The next start applies nothing more.
    full.execute(DB_URL, "INSERT INTO products (id, name) VALUES (5, '新商品')", Json::array());
    // Opens the upgraded file once more with the same list. Product 5 would vanish if the clearing
    // step ran again, and a second copy would appear in backups.
    korvela::host::SqlService again(config, {{DB_URL, migrations}});
    again.load(DB_URL);
    EXPECT_EQ(again.select(DB_URL, "SELECT COUNT(*) AS n FROM products", Json::array())[0]["n"], 1);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("backups"))).entryList(QDir::Files).size(), 1);
}

// Orders are written under version 2, before shop_order_name exists. The upgrade must fill it from
// the order number for imported orders alone, and without queuing them for sync.
TEST(Schema, OrdersImportedBeforeKeepTheShopsNameAndNothingIsSentForIt) {
    QTemporaryDir dir;
    const std::string config = dir.path().toStdString();
    auto migrations = korvela::db::schemaMigrations();
    {
        korvela::host::SqlService v2(config, {{DB_URL, {migrations[0], migrations[1]}}});
        v2.load(DB_URL);
        // The subquery counts the rows before the insert, so the orders get ids 1 to 4 in call
        // order.
        const auto order = [&](const char* number, const char* channel, const char* payment,
                               const char* memo) {
            v2.execute(
                DB_URL,
                "INSERT INTO orders (id, order_number, order_date, channel, payment_method,"
                " memo) VALUES ((SELECT COUNT(*) + 1 FROM orders), ?, '2026-03-01', ?, ?, ?)",
                Json::array({number, channel, payment, memo}));
        };
        // The first two must be recognised; the second has more text after the import mark, so
        // comparing the whole memo would miss it. The other two must stay null: #1003 has no mark,
        // and #1004 has it but belongs to another channel.
        order("#1001", "Shopify", "Shopify Payments", "Shopify CSVから取り込み");
        order("#1002", "Shopify", "Shopify Payments", "Shopify CSVから取り込み 一部返金 ¥500");
        order("#1003", "Shopify", "クレジットカード", "");  // entered in the app
        order("#1004", "手売り", "現金", "Shopify CSVから取り込み");
        // Version 2 already captures changes, so the inserts above may have queued rows. Emptying
        // the outbox means that whatever is found after the upgrade was put there by it.
        v2.execute(DB_URL, "DELETE FROM sync_outbox", Json::array());
        v2.close(std::nullopt);
    }
    korvela::host::SqlService full(config, {{DB_URL, migrations}});
    full.load(DB_URL);
    EXPECT_EQ(full.select(DB_URL,
                          "SELECT order_number, shop_order_name FROM orders"
                          " WHERE shop_order_name IS NOT NULL ORDER BY id",
                          Json::array())
                  .dump(),
              R"([{"order_number":"#1001","shop_order_name":"#1001"},)"
              R"({"order_number":"#1002","shop_order_name":"#1002"}])");
    // Every device fills these in by itself.
    EXPECT_EQ(full.select(DB_URL, "SELECT COUNT(*) AS n FROM sync_outbox", Json::array())[0]["n"],
              0);
    // Later changes carry the identity.
    full.execute(DB_URL, "UPDATE orders SET memo = 'x' WHERE id = 1", Json::array());
    // The outbox was just shown to be empty, so the first row belongs to this update. The payload
    // column holds JSON as text and has to be parsed a second time.
    const Json payload = Json::parse(
        full.select(DB_URL, "SELECT payload FROM sync_outbox", Json::array())[0]["payload"]
            .get<std::string>());
    EXPECT_EQ(payload["shop_order_name"], "#1001");
    // Only the presence of the key is checked, so a null value passes too.
    EXPECT_TRUE(payload.contains("shop_order_id"));
}

// Lots from before lots had days get the local day they were recorded on this device, and
// nothing is sent for it; later changes carry the day.
TEST(Schema, LotsRecordedBeforeGetTheLocalDayTheyWereRecorded) {
    QTemporaryDir dir;
    const std::string config = dir.path().toStdString();
    auto migrations = korvela::db::schemaMigrations();
    // Kept so the process gets its own zone back. A null value means TZ was not set at all, which
    // differs from set but empty.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    // Makes the C library read TZ again; changing the variable alone need not affect later local
    // time conversions.
    tzset();
    {
        // Versions 1 to 8, the last state before lots have a day; version 9 adds produced_on.
        korvela::host::SqlService v8(config,
                                     {{DB_URL, {migrations.begin(), migrations.begin() + 8}}});
        v8.load(DB_URL);
        v8.execute(DB_URL, "INSERT INTO products (id, name) VALUES (1, 'T')", Json::array());
        // 15:30 UTC on 31 March is 00:30 on 1 April in Tokyo, nine hours ahead, so the UTC day and
        // the local day differ and taking the wrong one shows.
        v8.execute(DB_URL,
                   "INSERT INTO production_batches (id, product_id, batch_name, created_at)"
                   " VALUES (1, 1, 'L', '2026-03-31T15:30:00.000Z')",
                   Json::array());
        v8.execute(DB_URL, "DELETE FROM sync_outbox", Json::array());
        v8.close(std::nullopt);
    }
    korvela::host::SqlService full(config, {{DB_URL, migrations}});
    // The day is worked out during this load, so the Tokyo zone must stay in force until it
    // returns.
    full.load(DB_URL);
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    EXPECT_EQ(
        full.select(DB_URL, "SELECT produced_on FROM production_batches", Json::array()).dump(),
        R"([{"produced_on":"2026-04-01"}])");
    EXPECT_EQ(full.select(DB_URL, "SELECT COUNT(*) AS n FROM sync_outbox", Json::array())[0]["n"],
              0);
    full.execute(DB_URL, "UPDATE production_batches SET note = 'x'", Json::array());
    const Json payload = Json::parse(
        full.select(DB_URL, "SELECT payload FROM sync_outbox", Json::array())[0]["payload"]
            .get<std::string>());
    // The update touched only the note, yet the queued payload carries the day filled in by the
    // upgrade.
    EXPECT_EQ(payload["produced_on"], "2026-04-01");
}

// The stock movements' table is made again to take 家事消費・贈答: every row stays as it was,
// nothing is sent or marked deleted for it, and its change capture still works.
TEST(Schema, StockMovementsKeepTheirRowsWhenTheyTakeHouseholdUse) {
    QTemporaryDir dir;
    const std::string config = dir.path().toStdString();
    auto migrations = korvela::db::schemaMigrations();
    {
        // Versions 1 to 9, so the movements' table still has its old list of types.
        korvela::host::SqlService v9(config,
                                     {{DB_URL, {migrations.begin(), migrations.begin() + 9}}});
        v9.load(DB_URL);
        v9.execute(DB_URL, "INSERT INTO products (id, name) VALUES (1, 'T')", Json::array());
        // A fixed id and differing created_at and updated_at values make it visible if the copy
        // renumbers the row or stamps it with a new time.
        v9.execute(DB_URL,
                   "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity,"
                   " note, created_at, updated_at) VALUES (5, 1, '2026-03-01', 'sample', 2, 'x',"
                   " '2026-03-01T00:00:00.000Z', '2026-03-02T00:00:00.000Z')",
                   Json::array());
        // Shows that version 9 refuses this type, so accepting it further down is the upgrade's
        // doing. The failed insert leaves no row behind.
        EXPECT_THROW(v9.execute(DB_URL,
                                "INSERT INTO inventory_entries (product_id, entry_date, type,"
                                " quantity) VALUES (1, '2026-03-01', 'household', 1)",
                                Json::array()),
                     std::exception);
        v9.execute(DB_URL, "DELETE FROM sync_outbox", Json::array());
        v9.close(std::nullopt);
    }
    korvela::host::SqlService full(config, {{DB_URL, migrations}});
    full.load(DB_URL);
    const auto one = [&](const char* sql) {
        return full.select(DB_URL, sql, Json::array()).dump();
    };
    EXPECT_EQ(one("SELECT * FROM inventory_entries"),
              R"([{"id":5,"product_id":1,"entry_date":"2026-03-01","type":"sample",)"
              R"("quantity":2,"note":"x","created_at":"2026-03-01T00:00:00.000Z",)"
              R"("updated_at":"2026-03-02T00:00:00.000Z"}])");
    // Moving rows into a new table could look like inserts to the capture triggers, and removing
    // the old table like deletions. Zero in both tables shows that neither was recorded.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM sync_outbox"), R"([{"n":0}])");
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM sync_tombstones"), R"([{"n":0}])");
    full.execute(DB_URL,
                 "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity)"
                 " VALUES (6, 1, '2026-04-01', 'household', 1)",
                 Json::array());
    // Exactly one entry, for the new row: the triggers are attached to the rebuilt table and fire
    // once. The id is stored as text, hence "6" in quotes.
    EXPECT_EQ(one("SELECT entity_table, entity_id FROM sync_outbox"),
              R"([{"entity_table":"inventory_entries","entity_id":"6"}])");
}

// A new file also passes through version 2, but has no earlier records to keep, so not even the
// backups folder may be created.
TEST(Schema, FreshFileNeedsNoPreUpgradeCopy) {
    TestHost t;
    SqlDatabase db(t.bridge());
    db.load(DB_URL);
    EXPECT_FALSE(QDir(t.paths().config + QStringLiteral("/backups")).exists());
}
