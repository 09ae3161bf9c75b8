// The records read through the cursor against the records read from the select command's
// JSON rows, over stored values of every kind SQLite may hold in each column.
#include <gmock/gmock.h>

#include "RepoFixture.h"

using namespace korvela;
using namespace korvela::db;
using korvela::testing::RepoTest;

namespace {

// The rows go in as raw SQL because the typed repository inputs have no room for text in a number
// field. Each loader then runs twice on the same stored rows, once per way of reading, and the two
// results must compare equal field by field.
class ReadPath : public RepoTest {
protected:
    // Foreign keys are enforced, so parents are inserted before the rows that name them: products
    // before cost items and batches, orders before order lines, categories before expenses. Column
    // affinity lets SQLite keep text such as 'abc' in a numeric column, which is how the odd
    // values get in.
    void SetUp() override {
        // Products: an odd flag, a price past 2^53, missing and present optional dates.
        exec(
            "INSERT INTO products (id, name, price, is_active, sale_start_date, cost_method,"
            " break_even_initial_cost, memo) VALUES"
            " (1, '帽子', 9007199254740993, 'yes', NULL, 'weighted', '12.5', '絵文字 🧢'),"
            " (2, 'Tee', 2.5, 1, '2026-01-01', 'both', 'abc', ''),"
            " (3, 'old', 1, 0, NULL, 'per_unit', 0, '')");
        exec("UPDATE products SET archived_at = '2026-02-01' WHERE id = 3");
        // SQLite does not turn hexadecimal text into a number when storing it, so '0x1f' reaches
        // the reader as text. The sort orders run against the ids, so product 1 lists item 2
        // before item 1.
        exec(
            "INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order)"
            " VALUES (1, 1, 'a', '0x1f', 2), (2, 1, 'b', -2.5, 1), (3, 2, 'c', 'x', 0)");
        exec(
            "INSERT INTO production_batches (id, product_id, batch_name, quantity, note)"
            " VALUES (1, 1, 'L1', 10, 'n'), (2, 2, 'L2', 0, '')");
        exec(
            "INSERT INTO batch_cost_items (id, batch_id, label, amount, sort_order)"
            " VALUES (1, 1, 'x', 100.5, 1), (2, 1, 'y', ' 7 ', 0), (3, 2, 'z', '', 0)");

        // Orders 1 and 2 share a date on purpose, so their place in the list depends on the
        // tie-break and not on the date.
        exec(
            "INSERT INTO orders (id, order_number, order_date, status, customer_name,"
            " shipping_income, discount, payment_fee, memo) VALUES"
            " (1, '#1', '2026-03-01', 'paid', '山田 太郎', 'abc', '12.5', '0x1f', ''),"
            " (2, '#2', '2026-03-01', 'refunded', '', -0.5, 0, 1e3, 'メモ'),"
            " (3, '#3', '2026-01-05', 'pending', 'A', 0, 0, 0, '')");
        exec(
            "INSERT INTO order_items (id, order_id, product_id, variant, quantity, unit_price)"
            " VALUES (1, 1, 1, 'M', 2, 1500), (2, 1, 2, '', 1, 99.5), (3, 2, 3, 'L', 3, 'x'),"
            " (4, 3, 1, '', 1, -1)");

        // Ids from 100 stay clear of the categories the migrated database already holds, and the
        // names differ from theirs because category names are unique.
        exec(
            "INSERT INTO expense_categories (id, name, kind, is_system) VALUES"
            " (100, '独自', 'fixed', '1'), (101, 'その他2', 'variable', 'no')");
        // The ratios cover an object with a numeric string, a number and a word, then a list, text
        // that is not JSON, and an empty object.
        exec(
            "INSERT INTO expenses (id, expense_date, amount, category_id, payee, product_id,"
            " batch_id, is_common, allocation_method, allocation_ratios, receipt_path) VALUES"
            " (1, '2026-03-02', '1200.5', 100, 'p', NULL, NULL, 1, 'manual',"
            "  '{\"1\": \"60\", \"2\": 40.5, \"3\": \"x\"}', 'r.png'),"
            " (2, '2026-03-02', 300, NULL, '', 1, 1, 'yes', 'revenue', '[1, 2]', ''),"
            " (3, '2026-02-01', 'abc', 101, 'q', 2, NULL, 0, 'none', 'garbage', ''),"
            " (4, '2026-02-01', 0, NULL, '', NULL, NULL, 0, 'quantity', '{}', '')");
        exec(
            "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity, note)"
            " VALUES (1, 1, '2026-03-01', 'in', 10, ''), (2, 2, '2026-03-02', 'adjustment',"
            " -2.5, '棚卸'), (3, 1, '2026-03-02', 'damage', '3', '')");
        exec(
            "INSERT INTO draws (id, draw_date, kind, amount, method, note) VALUES"
            " (1, '2026-03-01', 'draw', 1e5, 'bank', ''), (2, '2026-03-01', 'repay', 'x',"
            " '', 'n')");
        exec(
            "INSERT INTO backups (id, file_name, file_path, kind, size) VALUES"
            " (1, 'a.db', '/b/a.db', 'db', 2048.4), (2, 'b.json', '/b/b.json', 'json', 'big')");
        exec(
            "INSERT INTO settings (key, value) VALUES ('taxRate', '8'),"
            " ('companyName', 'KOR'), ('extra', '')");
        exec("INSERT INTO shared_settings (key, value) VALUES ('drawPlan', '{\"a\":1}')");
    }

    void exec(const std::string& sql) { db.exec(sql); }

    // `read` through the JSON rows and through the cursor.
    template <typename Read>
    auto bothWays(Read read) {
        // The callable runs twice on one database, so it must only read. The JSON result lands in
        // `first` and the cursor result in `second`, and the database is left on the cursor path.
        db.setJsonRows(true);
        auto json = read(db);
        db.setJsonRows(false);
        auto typed = read(db);
        return std::make_pair(std::move(json), std::move(typed));
    }
};

// Equality alone would also hold if both ways were empty or wrong alike, so sizes and a few
// converted values are pinned on the cursor side, and equality carries them over to the JSON side.
TEST_F(ReadPath, EveryListReadsTheSameRecordsBothWays) {
    const auto products = bothWays([](Db& d) { return loadProductBundle(d); });
    EXPECT_EQ(products.first.products, products.second.products);
    EXPECT_EQ(products.first.costItemsByProduct, products.second.costItemsByProduct);
    EXPECT_EQ(products.first.batchesByProduct, products.second.batchesByProduct);
    ASSERT_EQ(products.second.products.size(), 2u);
    EXPECT_EQ(products.second.products[0].price, 3);  // "Tee" sorts first; 2.5 rounds up
    // This is 2^53 + 1, which a double cannot hold: a detour through floating point would give
    // 9007199254740992.
    EXPECT_EQ(products.second.products[1].price, 9007199254740993);
    // Index 1 is the item with sort order 2, whose stored '0x1f' reads as 1 * 16 + 15 = 31.
    EXPECT_EQ(products.second.costItemsByProduct.at(1)[1].unitAmount, 31);

    const auto orders = bothWays([](Db& d) { return listOrders(d); });
    EXPECT_EQ(orders.first, orders.second);
    ASSERT_EQ(orders.second.size(), 3u);
    // Order 2 has the same date and comes first, so index 1 is order 1; its '12.5' rounds up to
    // 13.
    EXPECT_EQ(orders.second[1].discount, 13);
    EXPECT_EQ(orders.second[1].paymentFee, 31);
    EXPECT_EQ(orders.second[1].items.size(), 2u);

    const auto lines = bothWays([](Db& d) { return listSaleLines(d); });
    EXPECT_EQ(lines.first, lines.second);
    // Two lines of order 1 and one each of orders 2 and 3.
    EXPECT_EQ(lines.second.size(), 4u);

    const auto expenses = bothWays([](Db& d) { return listExpenses(d); });
    EXPECT_EQ(expenses.first, expenses.second);
    ASSERT_EQ(expenses.second.size(), 4u);
    // Index 1 is expense 1, after expense 2 of the same date. The entry whose ratio is "x" keeps
    // its key, so three remain.
    EXPECT_EQ(expenses.second[1].allocationRatios.size(), 3u);

    const auto categories = bothWays([](Db& d) { return listExpenseCategories(d); });
    EXPECT_EQ(categories.first, categories.second);
    const auto inventory = bothWays([](Db& d) { return listInventoryEntries(d); });
    EXPECT_EQ(inventory.first, inventory.second);
    const auto draws = bothWays([](Db& d) { return listDraws(d); });
    EXPECT_EQ(draws.first, draws.second);
    const auto backups = bothWays([](Db& d) { return listBackups(d); });
    EXPECT_EQ(backups.first, backups.second);
    const auto settings = bothWays([](Db& d) { return getSettings(d); });
    EXPECT_EQ(settings.first, settings.second);
    const auto shared = bothWays([](Db& d) { return listSharedSettings(d); });
    EXPECT_EQ(shared.first, shared.second);
    const auto lots = bothWays([](Db& d) { return listBatches(d, 1); });
    EXPECT_EQ(lots.first, lots.second);
    const auto items = bothWays([](Db& d) { return listCostItems(d, 1); });
    EXPECT_EQ(items.first, items.second);
    const auto next = bothWays([](Db& d) { return nextOrderNumber(d); });
    EXPECT_EQ(next.first, next.second);
}

}  // namespace
