/*
 * Checks what the database records in sync_outbox when rows of the synced tables are inserted,
 * updated or deleted. The tests run plain SQL through one fixture and read the outbox back in id
 * order, either as full rows or as short "op table id" lines. Changes made while preparing a test
 * are recorded too, so the outbox is emptied between the preparation and the changes under test.
 * The cases cover the shape of payloads, parents that carry their lines, the gate that stops
 * recording, cascades and upserts.
 */
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Schema.h"
#include "SqlDatabase.h"
#include "TestHost.h"

using korvela::Json;
using korvela::db::DB_URL;
using korvela::db::SYNC_TABLES;
using korvela::host::SqlDatabase;
using korvela::testing::TestHost;

namespace {

class ChangeCaptureTest : public ::testing::Test {
protected:
    // The tests create no tables themselves and count on the schema being in place after this
    // load.
    void SetUp() override { db.load(DB_URL); }

    void run(const std::string& sql) { db.execute(sql); }

    // Sorted by id, so an index into the result is the order of recording. The payload comes back
    // as JSON text and has to be parsed before its fields can be read.
    Json outbox() {
        return db.select(
            "SELECT entity_table, entity_id, op, payload, device_uuid, changed_at, change_uuid"
            " FROM sync_outbox ORDER BY id");
    }

    // entity_id is text even where the row's id is a number, so deleting order 3 gives "delete
    // orders 3".
    std::vector<std::string> outboxSummary() {
        std::vector<std::string> lines;
        for (const Json& row : outbox())
            lines.push_back(row["op"].get<std::string>() + " " +
                            row["entity_table"].get<std::string>() + " " +
                            row["entity_id"].get<std::string>());
        return lines;
    }

    void clearOutbox() { run("DELETE FROM sync_outbox"); }

    // One parent row of every kind, so that each synced table can take a row.
    void insertParents() {
        // The product goes first because the batch refers to it. Ids 1, 2 and 3 are the product,
        // batch and order that the rows in ROW_OF point to, so changing them here means changing
        // them there.
        run("INSERT INTO products (id, name) VALUES (1, 'P')");
        run("INSERT INTO production_batches (id, product_id, batch_name) VALUES (2, 1, 'L')");
        run("INSERT INTO orders (id, order_number, order_date) VALUES (3, '#1', '2026-12-01')");
        clearOutbox();
    }

    // Must stay above db: members are built in order of declaration and db takes its bridge from
    // t. Destruction runs the other way, so the host outlives the database.
    TestHost t;
    SqlDatabase db{t.bridge()};
};

// An insert of a row into each synced table.
const std::map<std::string, std::string> ROW_OF = {
    {"products", "INSERT INTO products (id, name, price) VALUES (900, 'Tシャツ', 4400)"},
    {"product_cost_items",
     "INSERT INTO product_cost_items (id, product_id, label, unit_amount) VALUES (900, 1, '生地', "
     "800)"},
    {"production_batches",
     "INSERT INTO production_batches (id, product_id, batch_name, quantity) VALUES (900, 1, "
     "'初回', 100)"},
    {"batch_cost_items",
     "INSERT INTO batch_cost_items (id, batch_id, label, amount) VALUES (900, 2, '製造', 50000)"},
    {"orders",
     "INSERT INTO orders (id, order_number, order_date) VALUES (900, '#900', '2026-12-01')"},
    {"order_items",
     "INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES (900, 3, 1, "
     "2, 4400)"},
    {"expenses",
     "INSERT INTO expenses (id, expense_date, amount) VALUES (900, '2026-12-01', 1200)"},
    {"expense_categories", "INSERT INTO expense_categories (id, name) VALUES (900, '自分の分類')"},
    {"inventory_entries",
     "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity) VALUES (900, 1, "
     "'2026-12-01', 'in', 10)"},
    {"draws", "INSERT INTO draws (id, draw_date, amount) VALUES (900, '2026-12-01', 30000)"},
    {"shared_settings", "INSERT INTO shared_settings (key, value) VALUES ('900', '{}')"},
    {"journal_exports",
     "INSERT INTO journal_exports (id, format, range_start, range_end, exported_at) VALUES (900, "
     "'yayoi', '2026-01-01', '2026-12-31', '2027-01-03T00:00:00.000Z')"},
    {"journal_written",
     "INSERT INTO journal_written (id, export_id, format, source, record_id, kind, version, "
     "entry) VALUES (900, 1, 'yayoi', 'order', 3, 'add', 'v1', '{}')"},
};

}  // namespace

TEST_F(ChangeCaptureTest, SyncTablesMatchTheTablesAndEveryTriggerPayload) {
    insertParents();
    // Together with ROW_OF.at() below, which throws for an unknown name, this makes a newly synced
    // table fail here until it has a sample row.
    ASSERT_EQ(ROW_OF.size(), SYNC_TABLES.size());
    for (const auto& table : SYNC_TABLES) {
        const std::string name(table.name);
        SCOPED_TRACE(name);
        std::vector<std::string> columns;
        // Ordered by cid, the table's own column order, so the comparison below fails on a
        // different order as well as on a missing column.
        for (const Json& c :
             db.select("SELECT name FROM pragma_table_info(?) ORDER BY cid", Json::array({name})))
            columns.push_back(c["name"]);
        EXPECT_EQ(columns, std::vector<std::string>(table.columns.begin(), table.columns.end()));

        clearOutbox();
        run(ROW_OF.at(name));
        const std::string key(table.key);
        // Setting the key to itself changes no value but still counts as an update, which gives
        // the second upsert. Both forms of 900 are compared so that one statement fits integer ids
        // and the text key of shared_settings.
        run("UPDATE " + name + " SET " + key + " = " + key + " WHERE " + key + " = '900' OR " +
            key + " = 900");
        run("DELETE FROM " + name + " WHERE " + key + " = '900' OR " + key + " = 900");

        // A line's change also renews its parent's (checked in its own test).
        Json rows = Json::array();
        for (const Json& row : outbox())
            if (row["entity_table"] == name) rows.push_back(row);
        // One row each for the insert, the update and the delete, in that order; the checks below
        // index all three.
        ASSERT_EQ(rows.size(), 3u);
        const bool line = korvela::db::isOwnedLineTable(name);
        const bool parent = korvela::db::ownedLinesOf(name) != nullptr;
        // An upsert's payload holds the columns in table order, then the extra key: for orders,
        // the last one is "lines".
        std::vector<std::string> expected = columns;
        if (line) expected.push_back("via_parent");
        if (parent) expected.push_back("lines");
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rows[i]["op"], "upsert");
            EXPECT_EQ(rows[i]["entity_table"], name);
            EXPECT_EQ(rows[i]["entity_id"], "900");
            std::vector<std::string> keys;
            // The keys are read with json_each, in the order the payload text has them, so the
            // check doesn't depend on how a parsed Json object orders its keys.
            for (const Json& k : db.select("SELECT key FROM json_each(?) ORDER BY id",
                                           Json::array({rows[i]["payload"]})))
                keys.push_back(k["key"]);
            EXPECT_EQ(keys, expected);
            const Json payload = Json::parse(rows[i]["payload"].get<std::string>());
            // Inside the payload a numeric id stays a number, 900, while entity_id above is the
            // text "900".
            EXPECT_EQ(payload[key], key == "id" ? Json(900) : Json("900"));
        }
        EXPECT_EQ(rows[2]["op"], "delete");
        EXPECT_EQ(rows[2]["entity_id"], "900");
        // A delete carries no column values; for a line table it holds just the via_parent mark.
        EXPECT_EQ(rows[2]["payload"], line ? R"({"via_parent":1})" : "{}");
        EXPECT_THAT(rows[2]["change_uuid"].get<std::string>(),
                    ::testing::MatchesRegex("[0-9a-f]{32}"));
        EXPECT_THAT(rows[2]["changed_at"].get<std::string>(),
                    ::testing::MatchesRegex(korvela::testing::TIMESTAMP_PATTERN));
    }
}

TEST_F(ChangeCaptureTest, PayloadKeepsTypesOfTheRow) {
    // The id is 2^53 - 1, the top of JavaScript's safe integer range, and must come through the
    // payload digit for digit.
    run("INSERT INTO products (id, name, price, sale_start_date) VALUES (9007199254740991, '帽子', "
        "3300, NULL)");
    const Json payload = Json::parse(outbox()[0]["payload"].get<std::string>());
    EXPECT_EQ(payload["id"], 9007199254740991);
    EXPECT_EQ(payload["name"], "帽子");
    EXPECT_EQ(payload["price"], 3300);
    EXPECT_TRUE(payload["sale_start_date"].is_null());
    // The insert doesn't set this column, so the value shows that the payload is taken from the
    // stored row, defaults included.
    EXPECT_EQ(payload["cost_method"], "per_unit");
    EXPECT_EQ(payload["lines"], Json::array());
    // Counts the "lines" key along with the columns, so adding a column to products changes this
    // number.
    EXPECT_EQ(payload.size(), 20u);
}

// The parent's change carries its lines as they stand; of its pending changes only the first
// (which rows referring to it may follow) and the newest stay.
TEST_F(ChangeCaptureTest, AParentsChangeCarriesItsLinesAndPendingOnesCollapse) {
    insertParents();
    run("INSERT INTO orders (id, order_number, order_date) VALUES (4, '#2', '2026-12-01')");
    run("INSERT INTO order_items (id, order_id, product_id, quantity, unit_price)"
        " VALUES (41, 4, 1, 2, 4400)");
    run("INSERT INTO order_items (id, order_id, product_id, quantity, unit_price)"
        " VALUES (42, 4, 1, 1, 3300)");
    run("DELETE FROM order_items WHERE id = 41");
    // The order's insert and the three line changes each record the order, which would make seven
    // rows with the three line rows. The two middle order rows are dropped, leaving five.
    EXPECT_EQ(outboxSummary(),
              (std::vector<std::string>{"upsert orders 4", "upsert order_items 41",
                                        "upsert order_items 42", "delete order_items 41",
                                        "upsert orders 4"}));
    const Json rows = outbox();
    // The first row keeps the payload from its own moment, before any line existed.
    EXPECT_EQ(Json::parse(rows[0]["payload"].get<std::string>())["lines"], Json::array());
    const Json last = Json::parse(rows[4]["payload"].get<std::string>());
    ASSERT_EQ(last["lines"].size(), 1u);
    EXPECT_EQ(last["lines"][0]["id"], 42);
    EXPECT_EQ(last["lines"][0]["unit_price"], 3300);
    EXPECT_EQ(last["order_number"], "#2");
}

TEST_F(ChangeCaptureTest, ClosedApplyGateRecordsNothing) {
    insertParents();
    // While this value is '1', inserts, updates and deletes all go unrecorded.
    run("INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')");
    run("INSERT INTO expenses (id, expense_date, amount) VALUES (5, '2026-12-01', 100)");
    run("UPDATE products SET price = 10 WHERE id = 1");
    run("DELETE FROM orders WHERE id = 3");
    EXPECT_TRUE(outbox().empty());

    // The gate is open in two states, tried in turn: the update runs with the value '0' and the
    // delete with no apply_gate row at all. The insert made while it was closed is not recorded
    // afterwards.
    run("UPDATE sync_meta SET value = '0' WHERE key = 'apply_gate'");
    run("UPDATE expenses SET amount = 200 WHERE id = 5");
    run("DELETE FROM sync_meta WHERE key = 'apply_gate'");
    run("DELETE FROM expenses WHERE id = 5");
    EXPECT_EQ(outboxSummary(),
              (std::vector<std::string>{"upsert expenses 5", "delete expenses 5"}));
}

TEST_F(ChangeCaptureTest, DeviceUuidIsEmptyUntilOneExists) {
    run("INSERT INTO draws (id, draw_date, amount) VALUES (1, '2026-12-01', 100)");
    run("INSERT INTO sync_meta (key, value) VALUES ('device_uuid', "
        "'3f1c9e2a-0000-4000-8000-000000000001')");
    // The device id is read when a change is recorded, so this row has it and the earlier one is
    // not filled in later.
    run("INSERT INTO draws (id, draw_date, amount) VALUES (2, '2026-12-02', 100)");
    const Json rows = outbox();
    EXPECT_EQ(rows[0]["device_uuid"], "");
    EXPECT_EQ(rows[1]["device_uuid"], "3f1c9e2a-0000-4000-8000-000000000001");
}

TEST_F(ChangeCaptureTest, CascadedDeletesAreRecordedChildrenFirst) {
    insertParents();
    run("INSERT INTO order_items (id, order_id, product_id) VALUES (31, 3, 1)");
    run("INSERT INTO order_items (id, order_id, product_id) VALUES (32, 3, 1)");
    clearOutbox();
    // Only the order is deleted here; its items go by cascade. The exact list below also shows
    // that losing the items leaves no upsert of the order behind.
    run("DELETE FROM orders WHERE id = 3");
    EXPECT_EQ(outboxSummary(),
              (std::vector<std::string>{"delete order_items 31", "delete order_items 32",
                                        "delete orders 3"}));

    // Gives product 1 two branches: its own cost item, and batch 2 with a cost item below it. With
    // the product that makes four deletes.
    run("INSERT INTO product_cost_items (id, product_id, label) VALUES (11, 1, '生地')");
    run("INSERT INTO batch_cost_items (id, batch_id, label) VALUES (21, 2, '製造')");
    clearOutbox();
    run("DELETE FROM products WHERE id = 1");
    const auto deleted = outboxSummary();
    ASSERT_EQ(deleted.size(), 4u);
    EXPECT_EQ(deleted.back(), "delete products 1");
    // Gives the line's index, or 4, the size of the list, if it is absent.
    const auto position = [&](const std::string& line) {
        return std::find(deleted.begin(), deleted.end(), line) - deleted.begin();
    };
    EXPECT_LT(position("delete batch_cost_items 21"), position("delete production_batches 2"));
    // The product sits at index 3, so a missing line, at 4, fails too. The order between the two
    // branches is left open.
    EXPECT_LT(position("delete product_cost_items 11"), 3);
}

TEST_F(ChangeCaptureTest, SharedSettingsAreKeyedByTheirKeyAndUpsertsRecordOnce) {
    // The timestamps share one fixed-width format, so comparing them as text compares them in
    // time. An older or equal one fails the WHERE, and the row is left untouched.
    const std::string upsert =
        "INSERT INTO shared_settings (key, value, updated_at) VALUES ('draw_plan_monthly', ?, ?)"
        " ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"
        " WHERE excluded.updated_at > shared_settings.updated_at";
    db.execute(upsert, Json::array({"300000", "2026-12-01T00:00:00.000Z"}));
    db.execute(upsert, Json::array({"350000", "2026-12-02T00:00:00.000Z"}));
    db.execute(upsert, Json::array({"1", "2026-11-01T00:00:00.000Z"}));  // older: rejected

    const Json rows = outbox();
    // Three statements give two rows: the second upsert records one change rather than an insert
    // and an update, and the rejected third records none.
    ASSERT_EQ(rows.size(), 2u);
    for (const Json& row : rows) {
        EXPECT_EQ(row["entity_id"], "draw_plan_monthly");
        EXPECT_EQ(row["op"], "upsert");
    }
    // Compared as text, which also fixes the key order and keeps the value a string, "350000", not
    // a number.
    EXPECT_EQ(
        rows[1]["payload"],
        R"({"key":"draw_plan_monthly","value":"350000","updated_at":"2026-12-02T00:00:00.000Z"})");
}
