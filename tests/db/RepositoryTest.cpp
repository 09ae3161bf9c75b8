/*
 * Exercises the repository functions against the fixture's database: products with their cost
 * items and lots, orders with their lines, expenses, stock entries, draws and backup records. The
 * usual path is to write through a repository function, then read back through a list function or
 * plain SQL. Failed writes are followed by a check that the stored rows have not changed, and some
 * tests read the sync outbox to see what was queued. tick() moves the fixture's clock, so records
 * of the same date get different creation times and a rewritten updated_at can be seen. One
 * fixture serves several suite names through aliases.
 */
#include <gmock/gmock.h>

#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "BadRows.h"
#include "RepoFixture.h"

using namespace korvela;
using namespace korvela::db;
using korvela::testing::BadRow;
using korvela::testing::badRows;
using korvela::testing::errorOf;
using korvela::testing::RepoTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Sets only the name and price; the other fields keep the defaults of ProductInput, and a test
// changes those it is about.
ProductInput product(const std::string& name, Yen price = 1000) {
    ProductInput in;
    in.name = name;
    in.price = price;
    return in;
}

// An empty item list is allowed, and tests that need nothing but an order number pass one.
OrderInput order(const std::string& number, const std::string& date,
                 std::vector<OrderItemInput> items) {
    OrderInput in;
    in.orderNumber = number;
    in.orderDate = date;
    in.items = std::move(items);
    return in;
}

// Keeps the order of the list, so ElementsAre on the result checks the sorting as well as the
// content.
std::vector<std::string> names(const std::vector<Product>& products) {
    std::vector<std::string> out;
    for (const Product& p : products) out.push_back(p.name);
    return out;
}

}  // namespace

using ProductRepository = RepoTest;

TEST_F(ProductRepository, CreatesAndListsByByteOrderLeavingArchivedOut) {
    ProductInput full = product("b", 4400);
    full.productId = "TS-01";
    full.sku = "SKU1";
    full.saleStartDate = "2026-01-01";
    full.costMethod = CostMethod::Both;
    full.breakEvenInitialCost = 120000;
    const RecordId b = createProduct(db, full);
    // The names tell byte order from alphabetical order: "B" (0x42) comes before "a" (0x61), and
    // "あ" starts with the byte 0xE3, so it comes last.
    for (const char* name : {"B", "あ", "a"}) createProduct(db, product(name));
    ProductInput inactive = product("c");
    inactive.isActive = false;
    createProduct(db, inactive);
    // By its name this product would be listed first, so a missing archive filter would shift the
    // whole expected list. The inactive product "c" stays, because inactive and archived are
    // separate states.
    const RecordId archived = createProduct(db, product("0 archived"));
    db.exec("UPDATE products SET archived_at = '2026-01-01T00:00:00.000Z' WHERE id = ?",
            Json::array({archived}));

    const auto products = listProducts(db);
    EXPECT_THAT(names(products), ElementsAre("B", "a", "b", "c", "あ"));
    const Product& p = products[2];
    EXPECT_EQ(p.id, b);
    EXPECT_EQ(p.productId, "TS-01");
    EXPECT_EQ(p.price, 4400);
    EXPECT_EQ(p.saleStartDate, "2026-01-01");
    EXPECT_EQ(p.saleEndDate, std::nullopt);
    EXPECT_TRUE(p.isActive);
    EXPECT_FALSE(products[3].isActive);
    EXPECT_EQ(p.costMethod, CostMethod::Both);
    EXPECT_EQ(p.breakEvenInitialCost, 120000);
    EXPECT_EQ(p.createdAt, "2026-12-14T00:00:00.000Z");
    EXPECT_EQ(p.updatedAt, p.createdAt);
}

// The explicit lengths keep the NUL inside the strings, since a plain literal would end at it. The
// name has 16 bytes; the NUL, 0x01, 0x1b and 0x7f go, which leaves the 12 of "TeeShirt[31m". Only
// the control byte of the escape sequence is dropped, not the printable text after it.
TEST_F(ProductRepository, TextsAreStoredWithoutControlCharacters) {
    // A NUL once cut workbook cells short; tabs and line breaks of a memo stay.
    ProductInput input = product(std::string("Tee\0Shirt\x01\x1b[31m\x7f", 16));
    input.memo = "一行目\n\t二行目\r\n";
    const RecordId id = createProduct(db, input);
    const Product stored = listProducts(db).front();
    EXPECT_EQ(stored.id, id);
    EXPECT_EQ(stored.name, "TeeShirt[31m");
    EXPECT_EQ(stored.memo, "一行目\n\t二行目\r\n");
    // Statement lists (an order and its lines) are cleaned the same way.
    createOrder(db, {.orderNumber = "#1",
                     .orderDate = "2026-12-01",
                     .customerName = std::string("山田\0太郎", 13),
                     .items = {{id, "", 1, 4400}}});
    EXPECT_EQ(listOrders(db).front().customerName, "山田太郎");
}

TEST_F(ProductRepository, UpdateWritesOnlyTheSuppliedFields) {
    ProductInput in = product("帽子", 3300);
    in.saleStartDate = "2026-01-01";
    const RecordId id = createProduct(db, in);
    const auto before = rows("SELECT * FROM products");
    const auto queued = count("sync_outbox");

    // The clock moves before the empty patch, so an update that touched nothing but updated_at
    // would still show in the comparison.
    tick(1000);
    updateProduct(db, id, {});
    EXPECT_EQ(rows("SELECT * FROM products"), before);
    EXPECT_EQ(count("sync_outbox"), queued);

    ProductPatch patch;
    patch.isActive = false;
    // A null clears the column, while a field that is not set leaves it alone. The name is not set
    // here and keeps its value.
    patch.saleStartDate = nullptr;
    patch.price = 3500;
    updateProduct(db, id, patch);
    const Json row = rows("SELECT * FROM products")[0];
    EXPECT_EQ(row["is_active"], 0);
    EXPECT_TRUE(row["sale_start_date"].is_null());
    EXPECT_EQ(row["price"], 3500);
    EXPECT_EQ(row["name"], "帽子");
    EXPECT_EQ(row["updated_at"], "2026-12-14T00:00:01.000Z");
}

TEST_F(ProductRepository, CostItemsAreReplacedWholeWithFreshIds) {
    const RecordId id = createProduct(db, product("Tシャツ"));
    const RecordId other = createProduct(db, product("帽子"));
    // A second product with its own item shows that replacing and clearing the list of one product
    // leaves the other's alone.
    replaceCostItems(db, other, {{"つば", 100}});
    replaceCostItems(db, id, {{"生地", 800}, {"プリント", 450}});
    const auto first = listCostItems(db, id);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].label, "生地");
    EXPECT_EQ(first[0].unitAmount, 800);
    EXPECT_EQ(first[0].sortOrder, 0);
    EXPECT_EQ(first[1].sortOrder, 1);

    tick();
    // "プリント" comes back with the same label and amount and still gets a new id: items are not
    // matched against the old ones. Code that keeps a cost item id across a save would hold one
    // that is gone.
    replaceCostItems(db, id, {{"プリント", 450}, {"生地", 900}});
    const auto second = listCostItems(db, id);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].label, "プリント");
    for (const auto& item : second) {
        EXPECT_NE(item.id, first[0].id);
        EXPECT_NE(item.id, first[1].id);
    }

    // An empty list is a valid replacement and removes the product's items.
    replaceCostItems(db, id, {});
    EXPECT_TRUE(listCostItems(db, id).empty());
    EXPECT_EQ(listCostItems(db, other).size(), 1u);
}

TEST_F(ProductRepository, LotsCarryTheirCostItemsAndReplaceThemAtomically) {
    const RecordId pid = createProduct(db, product("パーカー"));
    const RecordId lot1 =
        createBatch(db, {pid, "初回", 100, "", {{"製造", 50000}, {"送料", 3000}}});
    tick();
    // This lot has no cost items and is queued once. The first lot is queued before its two items
    // and again after them, which makes six entries with the product.
    const RecordId lot2 = createBatch(db, {pid, "再販", 200, "メモ", {}});
    // The lot's last change carries its items; the second lot follows.
    EXPECT_THAT(outbox(), ElementsAre("upsert products", "upsert production_batches",
                                      "upsert batch_cost_items", "upsert batch_cost_items",
                                      "upsert production_batches", "upsert production_batches"));

    auto lots = listBatches(db, pid);
    ASSERT_EQ(lots.size(), 2u);
    EXPECT_EQ(lots[0].id, lot1);
    ASSERT_EQ(lots[0].costItems.size(), 2u);
    EXPECT_EQ(lots[0].costItems[0].label, "製造");
    EXPECT_EQ(lots[0].costItems[1].amount, 3000);
    EXPECT_TRUE(lots[1].costItems.empty());
    EXPECT_EQ(lots[1].note, "メモ");

    // A failing update leaves the lot and its items as they were.
    EXPECT_THAT(errorOf([&] {
                    // The item list is valid and only the quantity is bad, so two items afterwards
                    // show that the old list was not replaced ahead of the refusal.
                    updateBatch(db, lot1, {pid, "初回", -1, "", {{"x", 1}}});
                }),
                HasSubstr("ロットの数量が範囲外です（-1）"));
    EXPECT_EQ(listBatches(db, pid)[0].costItems.size(), 2u);

    updateBatch(db, lot1, {pid, "初回ロット", 120, "", {{"製造", 60000}}});
    lots = listBatches(db, pid);
    EXPECT_EQ(lots[0].batchName, "初回ロット");
    ASSERT_EQ(lots[0].costItems.size(), 1u);
    EXPECT_EQ(lots[0].costItems[0].amount, 60000);

    // The expense points at the lot that is deleted next. The deletion takes the lot's cost items
    // along but keeps the expense, whose batchId becomes empty.
    createExpense(db, {.expenseDate = "2026-12-01", .amount = 500, .batchId = lot1});
    deleteBatch(db, lot1);
    EXPECT_EQ(count("batch_cost_items"), 0);
    EXPECT_EQ(listBatches(db, pid).size(), 1u);
    EXPECT_EQ(listExpenses(db)[0].batchId, std::nullopt);
    (void)lot2;
}

TEST_F(ProductRepository, BundleGroupsEveryProductsItemsAndLotsInFourQueries) {
    const RecordId a = createProduct(db, product("A"));
    const RecordId b = createProduct(db, product("B"));
    const RecordId hidden = createProduct(db, product("C"));
    db.exec("UPDATE products SET archived_at = 'x' WHERE id = ?", Json::array({hidden}));
    replaceCostItems(db, a, {{"a1", 1}, {"a2", 2}});
    // The archived product has a cost item, so the bundle would hold a third key if items were
    // grouped without regard to which products are listed.
    replaceCostItems(db, hidden, {{"h", 1}});
    // The lots are made in the order A, B, A. Grouping that relied on a product's lots being next
    // to each other would go wrong here.
    createBatch(db, {a, "A-1", 10, "", {{"x", 100}}});
    tick();
    createBatch(db, {b, "B-1", 20, "", {{"y", 200}, {"z", 300}}});
    tick();
    createBatch(db, {a, "A-2", 30, "", {}});

    // Counted on the JSON path, which runs the same queries as the cursor.
    db.setJsonRows(true);
    // The counter is shared with the handler below, so it stays valid for as long as the bridge
    // keeps that handler.
    auto selects = std::make_shared<int>(0);
    // Fetched before the registration replaces it; the new handler counts the call and passes it
    // on to this one.
    auto original = t.bridge().handler("plugin:sql|select");
    t.bridge().registerCommand("plugin:sql|select", [selects, original](const Json& args) {
        ++*selects;
        return original(args);
    });
    const ProductBundle bundle = loadProductBundle(db);
    // Two listed products and three lots are loaded here, so one query per product or per lot
    // would push the count past four.
    EXPECT_EQ(*selects, 4);

    EXPECT_THAT(names(bundle.products), ElementsAre("A", "B"));
    EXPECT_EQ(bundle.costItemsByProduct.size(), 2u);
    EXPECT_EQ(bundle.costItemsByProduct.at(a).size(), 2u);
    // at() throws for a missing key, so this also shows that a product without cost items still
    // gets an entry, an empty one.
    EXPECT_TRUE(bundle.costItemsByProduct.at(b).empty());
    const auto& lotsOfA = bundle.batchesByProduct.at(a);
    ASSERT_EQ(lotsOfA.size(), 2u);
    EXPECT_EQ(lotsOfA[0].batchName, "A-1");
    EXPECT_EQ(lotsOfA[0].costItems.size(), 1u);
    EXPECT_EQ(lotsOfA[1].batchName, "A-2");
    ASSERT_EQ(bundle.batchesByProduct.at(b).size(), 1u);
    EXPECT_EQ(bundle.batchesByProduct.at(b)[0].costItems.size(), 2u);
    // Same answer as the per-product reads.
    EXPECT_EQ(bundle.batchesByProduct.at(b)[0].costItems[1].label,
              listBatches(db, b)[0].costItems[1].label);
}

using OrderRepository = RepoTest;

TEST_F(OrderRepository, CreatesAnOrderWithItsLinesInOneTransaction) {
    const RecordId pid = createProduct(db, product("Tシャツ", 4400));
    OrderInput in = order("#1", "2026-12-01", {{pid, "M", 2, 4400}, {pid, "L", 1, 4400}});
    in.discount = 1000;
    in.shippingIncome = 800;
    in.channel = "イベント";
    const RecordId id = createOrder(db, in);
    // The order is queued before its two lines and again after them, the same pattern as a lot
    // with its items.
    EXPECT_THAT(outbox(), ElementsAre("upsert products", "upsert orders", "upsert order_items",
                                      "upsert order_items", "upsert orders"));

    const auto orders = listOrders(db);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].id, id);
    EXPECT_EQ(orders[0].channel, "イベント");
    EXPECT_EQ(orders[0].discount, 1000);
    ASSERT_EQ(orders[0].items.size(), 2u);
    // Line ids rise in the order the lines were entered, even though they are written in one
    // transaction.
    EXPECT_LT(orders[0].items[0].id, orders[0].items[1].id);
    EXPECT_EQ(orders[0].items[0].orderId, id);
    EXPECT_EQ(rows("SELECT created_at FROM order_items")[0]["created_at"], orders[0].createdAt);

    // A failing line leaves no order behind.
    EXPECT_EQ(errorOf([&] {
                  // A quantity of 0 is out of range. The message names the order and counts its
                  // lines from 1.
                  createOrder(db, order("#2", "2026-12-02", {{pid, "", 0, 100}}));
              }),
              "「注文」 #2 の明細1: 数量が範囲外です（0）");
    EXPECT_EQ(count("orders"), 1);
    // A repeated order number is stopped by the database's unique constraint, so the text is
    // SQLite's and not a range message of the repository.
    EXPECT_EQ(errorOf([&] { createOrder(db, order("#1", "2026-12-02", {})); }),
              "statement failed: UNIQUE constraint failed: orders.order_number");
}

TEST_F(OrderRepository, UpdateReplacesLinesWithNewIdsOrChangesNothing) {
    const RecordId pid = createProduct(db, product("P"));
    const RecordId id =
        createOrder(db, order("#1", "2026-12-01", {{pid, "", 1, 100}, {pid, "", 2, 200}}));
    // This order exists so that its number is taken when the first order tries to change to "#2"
    // further down. It has no lines, so the line counts below belong to the first order.
    createOrder(db, order("#2", "2026-12-01", {}));
    const auto oldIds = rows("SELECT id FROM order_items ORDER BY id");

    tick();
    OrderInput changed = order("#1", "2026-12-03", {{pid, "", 5, 300}});
    changed.status = OrderStatus::Pending;
    updateOrder(db, id, changed);
    const auto lines = listSaleLines(db);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].quantity, 5);
    // The subtotal is the quantity times the unit price: 5 × 300 = 1500.
    EXPECT_EQ(lines[0].lineSubtotal, 1500);
    EXPECT_EQ(lines[0].status, OrderStatus::Pending);
    EXPECT_EQ(lines[0].date, "2026-12-03");
    for (const Json& old : oldIds) EXPECT_NE(lines[0].id, old["id"]);

    const auto before = rows("SELECT * FROM orders ORDER BY id");
    // The two updates fail at different points: the first on the order row, the second on a line.
    // Both must leave the order and its one line as they were.
    EXPECT_THAT(errorOf([&] {
                    updateOrder(db, id, order("#2", "2026-12-04", {{pid, "", 1, 1}}));
                }),
                HasSubstr("UNIQUE constraint failed: orders.order_number"));
    EXPECT_THAT(errorOf([&] {
                    updateOrder(db, id, order("#1", "2026-12-04", {{pid, "", 0, 1}}));
                }),
                HasSubstr("数量が範囲外です（0）"));
    EXPECT_EQ(rows("SELECT * FROM orders ORDER BY id"), before);
    EXPECT_EQ(count("order_items"), 1);

    deleteOrder(db, id);
    EXPECT_EQ(count("order_items"), 0);
    EXPECT_TRUE(listSaleLines(db).empty());
}

TEST_F(OrderRepository, ListsNewestFirstWithArchivedProductsLinesKept) {
    const RecordId pid = createProduct(db, product("P"));
    const RecordId old = createOrder(db, order("#1", "2026-11-30", {{pid, "", 1, 100}}));
    tick();
    const RecordId sameDayFirst = createOrder(db, order("#2", "2026-12-01", {{pid, "", 1, 100}}));
    tick();
    const RecordId sameDaySecond = createOrder(db, order("#3", "2026-12-01", {{pid, "", 1, 100}}));
    // With no WHERE, this archives every product. Past sales must still be listed, while
    // listProducts returns nothing.
    db.exec("UPDATE products SET archived_at = 'x'");

    std::vector<RecordId> ids;
    for (const Order& o : listOrders(db)) ids.push_back(o.id);
    // The later date comes first; within 2026-12-01 the order made later comes first. The ticks
    // give the orders the different creation times this needs.
    EXPECT_THAT(ids, ElementsAre(sameDaySecond, sameDayFirst, old));
    std::vector<RecordId> lineOrders;
    for (const SaleLine& l : listSaleLines(db)) lineOrders.push_back(l.orderId);
    EXPECT_THAT(lineOrders, ElementsAre(sameDaySecond, sameDayFirst, old));
    EXPECT_TRUE(listProducts(db).empty());
}

TEST_F(OrderRepository, LinesMadeFromTheOrdersEqualTheSalesView) {
    const RecordId a = createProduct(db, product("A"));
    const RecordId b = createProduct(db, product("B"));
    // Same-day orders whose line ids interleave, several lines, every status, odd bytes.
    for (int i = 0; i < 12; ++i) {
        // Every third order is dated 2026-11-30 and the others fall on 1 to 4 December. For
        // example, i = 5 gives 1 + 5 % 4 = 2, so 2026-12-02.
        OrderInput in = order("#" + std::to_string(i),
                              i % 3 ? "2026-12-0" + std::to_string(1 + i % 4) : "2026-11-30",
                              {{a, "M", 1 + i % 2, 1000 + i}, {b, "", 2, 300}});
        // Orders 1, 5 and 9 lose their second line, so the total is 12 × 2 - 3 = 21, the count
        // expected below.
        if (i % 4 == 1) in.items.pop_back();
        in.status = static_cast<OrderStatus>(i % 4);
        in.discount = 10 * i;
        in.paymentFee = i;
        in.shippingIncome = 500;
        in.customerName = i % 2 ? "山田" : "Zoë";
        in.memo = "メモ" + std::to_string(i);
        createOrder(db, in);
        // No tick follows orders 0, 5 and 10, so each of them shares its millisecond with the next
        // order.
        if (i % 5 != 0) tick();
    }
    const auto fromView = listSaleLines(db);
    EXPECT_EQ(fromView.size(), 21u);
    // The vectors are compared whole, so the order of the lines must agree as well as their
    // fields. A change to the view's sorting or columns needs the same change in saleLinesOf.
    EXPECT_EQ(saleLinesOf(listOrders(db)), fromView);
}

// Only the first run of digits in a number counts: "#12-99" gives 12, and "SH-2025-07" gives 2025,
// which beats 1041. Numbers without digits count as nothing, so "abc" and "#" start the series at
// "#1". The result is not padded, so "#0009" leads to "#10".
TEST(NextOrderNumber, TakesTheLargestFirstDigitRunPlusOne) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "#1"},
        {{"#1041"}, "#1042"},
        {{"#1041", "SH-2025-07"}, "#2026"},
        {{"#12-99"}, "#13"},
        {{"1050", "#7"}, "#1051"},
        {{"abc", "#"}, "#1"},
        {{"#0009"}, "#10"},
        // Exact at any length: floating point made #…7168 of the first and failed the second.
        {{"#12345678901234567890"}, "#12345678901234567891"},
        {{"#9007199254740992"}, "#9007199254740993"},
        {{"#999", "#99999999999999999999"}, "#100000000000000000000"},
        {{"#0000"}, "#1"},
        // Leading zeros count for nothing, in length or in order.
        {{"#000123", "#99"}, "#124"},
        {{"#951", "#0950"}, "#952"},
    };
    for (const auto& [numbers, expected] : cases) {
        EXPECT_EQ(nextOrderNumberAfter(numbers), expected) << ::testing::PrintToString(numbers);
    }
}

// The same rule read from the database: the largest number decides, not the newest order, so
// another series such as "SH-2025-07" moves the count too.
TEST_F(OrderRepository, NextOrderNumberReadsTheStoredOrders) {
    EXPECT_EQ(nextOrderNumber(db), "#1");
    createOrder(db, order("#1041", "2026-12-01", {}));
    createOrder(db, order("SH-2025-07", "2026-12-01", {}));
    EXPECT_EQ(nextOrderNumber(db), "#2026");
}

// The stored numbers are judged partly by SQLite (the plain ones) and partly here: the next
// number is the one the rule gives over every number, for random books of every form.
TEST_F(OrderRepository, TheNextNumberIsTheRulesOverEveryStoredNumber) {
    // The fixed seed makes a failing book come back on the next run.
    std::mt19937 random(20261214);
    // Gives up to `most` leading zeros followed by 1 to `most` random digits. digits(24) can
    // therefore be 48 characters long, with a value far beyond 64 bits.
    const auto digits = [&](int most) {
        std::string out(std::size_t(random() % (most + 1)), '0');  // leading zeros
        const int count = 1 + int(random() % most);
        for (int i = 0; i < count; ++i) out += char('0' + random() % 10);
        return out;
    };
    const std::vector<std::function<std::string()>> forms = {
        [&] { return "#" + digits(4); },
        [&] { return "#" + std::to_string(100 + random() % 900); },  // ties in length
        [&] { return "#" + digits(24); },
        [&] { return "M-" + digits(6); },
        [&] { return "m-" + digits(3); },
        [&] { return "M-" + digits(3) + "x"; },
        [&] { return "#" + digits(3) + "a" + digits(3); },
        [&] { return "SH-" + digits(4) + "-07"; },
        [&] { return std::string("#"); },
        [&] { return "＃１２" + digits(2); },
        [&] { return "注文" + digits(5); },
        [&] { return "#" + digits(3) + "-Shopify"; },
    };
    for (int books = 0; books < 12; ++books) {
        // The rounds share one database, so each starts by emptying the orders of the round
        // before.
        db.exec("DELETE FROM orders");
        std::set<std::string> numbers;
        const int count = 1 + int(random() % 40);
        for (int i = 0; i < count; ++i) {
            const std::string number = forms[random() % forms.size()]();
            // Short forms repeat easily, and a second order with the same number would break the
            // unique constraint, so the set lets each number through once.
            if (numbers.insert(number).second) createOrder(db, order(number, "2026-12-01", {}));
        }
        // Rounds 2, 5, 8 and 11 get one order with a shop name. That single row is enough to
        // change which numbers count towards the next one.
        const bool shop = books % 3 == 2;
        if (shop)
            db.exec(
                "UPDATE orders SET shop_order_name = order_number WHERE id = (SELECT MIN(id) "
                "FROM orders)");
        // Without a shop order all numbers count. With one, only those beginning "M-" or "m-" do,
        // so "#" and "SH-" numbers no longer move the count.
        std::vector<std::string> inScope;
        for (const std::string& n : numbers)
            if (!shop || (n.size() >= 2 && (n[0] == 'M' || n[0] == 'm') && n[1] == '-'))
                inScope.push_back(n);
        std::string expected = nextOrderNumberAfter(inScope);
        if (shop) {
            // In a shop's book the digits are padded to four: an expected "#8" becomes the run
            // "0008" behind MANUAL_SERIES, while a run of five digits stays as it is.
            std::string run = expected.substr(1);
            if (run.size() < 4) run.insert(0, 4 - run.size(), '0');
            expected = MANUAL_SERIES + run;
        }
        EXPECT_EQ(nextOrderNumber(db), expected) << ::testing::PrintToString(numbers);
    }
}

// 9007199254740992 is 2 to the power 53, from which a double can no longer hold every whole
// number; adding 1 would round back to the same value. The second save counts on from the number
// the first one stored, so the step has to be exact twice.
TEST_F(OrderRepository, SalesAfterANumberBeyondDoublePrecisionKeepCounting) {
    const RecordId tee = createProduct(db, product("Tシャツ"));
    createOrder(db, order("#9007199254740992", "2026-12-01", {{tee, "", 1, 4400}}));
    for (const char* expected : {"#9007199254740993", "#9007199254740994"})
        EXPECT_EQ(createOrderWithNextNumber(db, order("", "2026-12-02", {{tee, "", 1, 4400}}))
                      .orderNumber,
                  expected);
}

TEST_F(OrderRepository, ConcurrentSavesTakeDifferentNumbersAndLinesKeepTheirOrder) {
    const RecordId tee = createProduct(db, product("Tシャツ"));
    const RecordId bag = createProduct(db, product("トートバッグ"));
    const RecordId sticker = createProduct(db, product("ステッカー"));
    // Eight saves at once, all in the same millisecond of the clock.
    std::vector<std::thread> savers;
    // Guards only the vector of results. The savers share db without a lock of this test's own, so
    // keeping number and insert together is left to createOrderWithNextNumber.
    std::mutex mutex;
    std::vector<std::string> numbers;
    for (int i = 0; i < 8; ++i) {
        savers.emplace_back([&] {
            const CreatedOrder created = createOrderWithNextNumber(
                db, order("", "2026-12-01",
                          {{tee, "", 1, 4400}, {bag, "", 1, 2800}, {sticker, "", 3, 300}}));
            // Taken after the save, so the saves themselves can overlap. Locking earlier would run
            // them one by one and test nothing.
            std::lock_guard lock(mutex);
            numbers.push_back(created.orderNumber);
        });
    }
    for (std::thread& s : savers) s.join();
    // The threads finish in any order, so the numbers are sorted first. Sorting as text works up
    // to "#9"; with ten savers "#10" would come before "#2".
    std::sort(numbers.begin(), numbers.end());
    EXPECT_THAT(numbers, ::testing::ElementsAre("#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8"));
    // Three different products make the order of the lines visible. It must match the input even
    // when the lines of several orders are saved at the same time.
    for (const Order& o : listOrders(db)) {
        ASSERT_EQ(o.items.size(), 3u);
        EXPECT_EQ(std::vector<RecordId>(
                      {o.items[0].productId, o.items[1].productId, o.items[2].productId}),
                  std::vector<RecordId>({tee, bag, sticker}))
            << o.orderNumber;
    }
}

using ExpenseRepository = RepoTest;

TEST_F(ExpenseRepository, ListsWithTheirCategoryUntilItIsDeleted) {
    const RecordId mine = createExpenseCategory(db, {"撮影スタジオ", CategoryKind::Fixed});
    const RecordId pid = createProduct(db, product("P"));
    ExpenseInput in{.expenseDate = "2026-12-01",
                    .amount = 12000,
                    .categoryId = mine,
                    .payee = "スタジオA",
                    .paymentMethod = "銀行振込",
                    .productId = pid,
                    .isCommon = true,
                    .allocationMethod = AllocationMethod::Manual,
                    .allocationRatios = AllocationRatios{{"1", 2}, {"2", 0.5}},
                    .receiptPath = "/r/receipt-1.png",
                    .memo = "撮影"};
    const RecordId id = createExpense(db, in);
    tick();
    // Category 19 is one the database already contains; the check below reads its name as "その他".
    createExpense(db, {.expenseDate = "2026-12-01", .amount = 1, .categoryId = 19});

    auto expenses = listExpenses(db);
    ASSERT_EQ(expenses.size(), 2u);
    const Expense& e = expenses[1];  // same date: newer id first
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.categoryName, "撮影スタジオ");
    EXPECT_EQ(e.categoryKind, CategoryKind::Fixed);
    EXPECT_EQ(e.productId, pid);
    EXPECT_EQ(e.batchId, std::nullopt);
    // Four text fields are compared together, each with its own value, so two swapped columns
    // would show.
    EXPECT_EQ(std::tie(e.payee, e.paymentMethod, e.receiptPath, e.memo),
              std::tie(in.payee, in.paymentMethod, in.receiptPath, in.memo));
    EXPECT_TRUE(e.isCommon);
    EXPECT_EQ(e.allocationRatios, (AllocationRatios{{"1", 2}, {"2", 0.5}}));
    // The ratios are stored as compact JSON text, with a whole number written without a decimal
    // point: 2 and not 2.0.
    EXPECT_EQ(rows("SELECT allocation_ratios FROM expenses WHERE id = ?",
                   Json::array({id}))[0]["allocation_ratios"],
              R"({"1":2,"2":0.5})");
    EXPECT_EQ(expenses[0].categoryName, "その他");

    // Deleting a category keeps its expenses. The id, name and kind of the category become empty
    // while the amount stays.
    deleteExpenseCategory(db, mine);
    const Expense orphan = listExpenses(db)[1];
    EXPECT_EQ(orphan.categoryId, std::nullopt);
    EXPECT_EQ(orphan.categoryName, std::nullopt);
    EXPECT_EQ(orphan.categoryKind, std::nullopt);
    EXPECT_EQ(orphan.amount, 12000);
}

TEST_F(ExpenseRepository, UpdateWritesSuppliedFieldsAndFlagsAsNumbers) {
    const RecordId id = createExpense(db, {.expenseDate = "2026-12-01",
                                           .amount = 100,
                                           .categoryId = 3,
                                           .isCommon = true,
                                           .allocationMethod = AllocationMethod::Manual,
                                           .allocationRatios = AllocationRatios{{"4", 60}}});
    const auto before = rows("SELECT * FROM expenses");
    updateExpense(db, id, {});
    EXPECT_EQ(rows("SELECT * FROM expenses"), before);

    // A patch that leaves out the ratios keeps them; the text fields go where they belong.
    ExpensePatch texts;
    texts.payee = "郵便局";
    texts.paymentMethod = "現金";
    texts.receiptPath = "/r/new.jpg";
    texts.memo = "切手";
    updateExpense(db, id, texts);
    const Expense updated = listExpenses(db)[0];
    EXPECT_EQ(updated.allocationRatios, (AllocationRatios{{"4", 60}}));
    // The same four texts are patched to new values, which catches a patch that binds one of them
    // to the wrong column. value() gives the supplied field and the star its text, since a
    // supplied field may also be null.
    EXPECT_EQ(std::tie(updated.payee, updated.paymentMethod, updated.receiptPath, updated.memo),
              std::tie(*texts.payee.value(), *texts.paymentMethod.value(),
                       *texts.receiptPath.value(), *texts.memo.value()));

    // Moves the clock on so that the updated_at written by the next patch differs from the first
    // one.
    tick();
    ExpensePatch patch;
    patch.isCommon = true;  // saved unchanged from the form
    patch.categoryId = nullptr;
    // Cleared ratios are stored as the empty object "{}", whereas the cleared category above
    // becomes NULL.
    patch.allocationRatios = nullptr;
    patch.memo = "見直し";
    updateExpense(db, id, patch);
    const Json row = rows("SELECT * FROM expenses")[0];
    // The flag must reach the column as the number 1, not as a JSON true.
    EXPECT_EQ(row["is_common"], 1);
    EXPECT_TRUE(row["category_id"].is_null());
    EXPECT_EQ(row["allocation_ratios"], "{}");
    EXPECT_EQ(row["memo"], "見直し");
    EXPECT_EQ(row["amount"], 100);
    EXPECT_NE(row["updated_at"], before[0]["updated_at"]);

    deleteExpense(db, id);
    EXPECT_EQ(count("expenses"), 0);
}

// In an object, numeric text counts as its number ("0.5" gives 0.5) and other text as 0. A list is
// keyed by position, so [5,7] becomes "0": 5 and "1": 7. Anything else, whether broken JSON, a
// scalar, null or a value that is not text, gives an empty map and no exception.
TEST(AllocationRatios, ParseObjectsListsAndAnythingElse) {
    const std::vector<std::pair<Json, AllocationRatios>> cases = {
        {R"({"12":3,"7":"0.5","9":"x"})", {{"12", 3}, {"7", 0.5}, {"9", 0}}},
        {"[5,7]", {{"0", 5}, {"1", 7}}},
        {"not json", {}},
        {"42", {}},
        {R"("text")", {}},
        {"null", {}},
        {nullptr, {}},
        {17, {}},
    };
    for (const auto& [stored, expected] : cases) {
        EXPECT_EQ(parseAllocationRatios(stored), expected) << stored.dump();
    }
}

TEST_F(ExpenseRepository, CategoriesAreListedByIdAndNamesStayUnique) {
    const RecordId id = createExpenseCategory(db, {"イベント出店料", CategoryKind::Variable});
    updateExpenseCategory(db, id, {"イベント出店", CategoryKind::Fixed});
    const auto categories = listExpenseCategories(db);
    // The database starts with 19 categories, so the new one is the twentieth and stands last at
    // index 19. Adding a built-in category shifts this count and the index.
    ASSERT_EQ(categories.size(), 20u);
    EXPECT_EQ(categories[0].name, "商品仕入");
    EXPECT_TRUE(categories[0].isSystem);
    EXPECT_EQ(categories[19].name, "イベント出店");
    EXPECT_EQ(categories[19].kind, CategoryKind::Fixed);
    EXPECT_FALSE(categories[19].isSystem);
    EXPECT_EQ(errorOf([&] {
                  // The name belongs to a category the database came with, so uniqueness covers
                  // the built-in names too.
                  createExpenseCategory(db, {"その他", CategoryKind::Variable});
              }),
              "UNIQUE constraint failed: expense_categories.name");
    // Texts outside the closed sets cannot come through the records; the schema refuses
    // them from anywhere else (a synced row, a restore).
    EXPECT_THAT(
        errorOf([&] {
            db.exec("INSERT INTO expense_categories (name, kind) VALUES ('新分類', 'monthly')");
        }),
        HasSubstr("CHECK constraint failed"));
}

using RecordRepository = RepoTest;

TEST_F(RecordRepository, InventoryEntriesAreCreatedListedAndDeleted) {
    const RecordId pid = createProduct(db, product("P"));
    const RecordId first =
        createInventoryEntry(db, {pid, "2026-12-01", StockMovement::In, 100, "初回入荷"});
    tick();
    const RecordId second =
        createInventoryEntry(db, {pid, "2026-12-01", StockMovement::Damage, 2, ""});
    const auto entries = listInventoryEntries(db);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, second);
    EXPECT_EQ(entries[1].note, "初回入荷");
    EXPECT_THAT(errorOf([&] {
                    // Written as SQL because StockMovement has no value for 'lost'; this shows
                    // that the schema itself keeps the set closed.
                    db.exec(
                        "INSERT INTO inventory_entries (product_id, entry_date, type, quantity)"
                        " VALUES (?, '2026-12-01', 'lost', 1)",
                        Json::array({pid}));
                }),
                HasSubstr("CHECK constraint failed"));
    EXPECT_EQ(errorOf([&] {
                  // No product has this id, so the foreign key stops the entry and there is no
                  // stock without a product.
                  createInventoryEntry(db, {12345, "2026-12-01", StockMovement::In, 1, ""});
              }),
              "FOREIGN KEY constraint failed");
    deleteInventoryEntry(db, first);
    EXPECT_EQ(listInventoryEntries(db).size(), 1u);
}

TEST_F(RecordRepository, DrawsAreCreatedPatchedAndDeleted) {
    const RecordId id = createDraw(db, {"2026-12-10", "draw", 50000, "振込", ""});
    tick();
    createDraw(db, {"2026-12-11", "repay", 10000, "", "返済"});
    // Only the amount and the note are set. The method "振込" must survive the update, which is
    // checked below.
    DrawPatch patch;
    patch.amount = 60000;
    patch.note = "賞与";
    updateDraw(db, id, patch);
    const auto draws = listDraws(db);
    ASSERT_EQ(draws.size(), 2u);
    // The repayment is dated a day later, so it stands first and the patched draw second.
    EXPECT_EQ(draws[0].kind, "repay");
    EXPECT_EQ(draws[1].amount, 60000);
    EXPECT_EQ(draws[1].note, "賞与");
    EXPECT_EQ(draws[1].method, "振込");
    EXPECT_THAT(errorOf([&] {
                    createDraw(db, {"2026-12-12", "draw", -1, "", ""});
                }),
                HasSubstr("金額が範囲外です（-1）"));
    deleteDraw(db, id);
    EXPECT_EQ(listDraws(db).size(), 1u);
}

TEST_F(RecordRepository, BackupRegisterUsesSqliteIdsAndListsNewestFirst) {
    const auto first = insertBackupRecord(db, {"a.db", "/b/a.db", "db", 2048});
    tick(1000);
    const auto second = insertBackupRecord(db, {"b.json", "/b/b.json", "json", 10});
    // In an empty register the ids count up from 1.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    const auto backups = listBackups(db);
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_EQ(backups[0].fileName, "b.json");
    EXPECT_EQ(backups[1].size, 2048);
    // Backup records are not queued for sync, unlike the products, lots and orders above.
    EXPECT_TRUE(outbox().empty());
    deleteBackupRecord(db, first);
    EXPECT_EQ(listBackups(db).size(), 1u);
}

// The record gate's table at the forms' door: every bad value a record can carry is refused
// by the repository with the field named, and nothing is written. (A status or a kind is a
// choice of the record's own type, and a number field is a number: those cases cannot be
// put into a record at all.)
TEST_F(RecordRepository, EveryBadRowTheFormsCouldSendIsRefused) {
    // A real product, so that the lines and stock entries below have a valid reference and can
    // only be refused for the bad value.
    const RecordId cap = createProduct(db, product("キャップ", 3000));
    // Takes a snapshot of eight tables, not just the one under test, so an order row left behind
    // by a bad line would show. ORDER BY 1 sorts by the first column whatever its name, which lets
    // one statement serve them all.
    const auto everything = [&] {
        Json all = Json::object();
        for (const char* table : {"products", "orders", "order_items", "expenses",
                                  "inventory_entries", "draws", "settings", "shared_settings"})
            all[table] = rows(std::string("SELECT * FROM ") + table + " ORDER BY 1");
        return all;
    };
    const Json before = everything();
    for (const BadRow& bad : badRows()) {
        const Json& v = bad.value;
        // A value is used only where its JSON type fits the field. Text meant for a number, for
        // instance, matches no branch and is skipped.
        const bool text = v.is_string(), whole = v.is_number_integer();
        std::function<void()> write;
        // The inputs are built anew for each bad row and are valid as they stand, so the one field
        // replaced below is the only cause for a refusal.
        OrderInput o = order("#9", "2026-12-01", {{cap, "", 1, 3000}});
        ExpenseInput e{.expenseDate = "2026-12-01", .amount = 500};
        ProductInput p = product("帽子");
        InventoryEntryInput i{.productId = cap, .entryDate = "2026-12-01", .quantity = 1};
        DrawInput d{.drawDate = "2026-12-01", .amount = 1000};
        const std::string& c = bad.column;
        if (bad.table == "orders" && text && c == "order_date")
            o.orderDate = v;
        else if (bad.table == "orders" && text && c == "channel")
            o.channel = v;
        else if (bad.table == "orders" && text && c == "customer_name")
            o.customerName = v;
        else if (bad.table == "orders" && whole && c == "discount")
            o.discount = v;
        else if (bad.table == "orders" && whole && c == "shipping_income")
            o.shippingIncome = v;
        else if (bad.table == "order_items" && whole && c == "quantity")
            o.items[0].quantity = v;
        else if (bad.table == "order_items" && whole && c == "unit_price")
            o.items[0].unitPrice = v;
        else if (bad.table == "expenses" && text && c == "expense_date")
            e.expenseDate = v;
        else if (bad.table == "expenses" && text && c == "payee")
            e.payee = v;
        else if (bad.table == "expenses" && whole && c == "amount")
            e.amount = v;
        else if (bad.table == "products" && text && c == "name")
            p.name = v;
        else if (bad.table == "products" && whole && c == "price")
            p.price = v;
        else if (bad.table == "inventory_entries" && whole && c == "quantity")
            i.quantity = v;
        else if (bad.table == "draws" && whole && c == "amount")
            d.amount = v;
        else if (bad.table == "draws" && text && c == "draw_date")
            d.drawDate = v;
        else if ((bad.table == "settings" || bad.table == "shared_settings") && text) {
            // Settings have no input record among those above, so their write is set here, and the
            // block after the chain leaves it alone.
            write = [&] {
                if (bad.table == "shared_settings") {
                    setSharedSetting(db, c, v);
                    return;
                }
                // Only two keys are carried over. Another key would send an empty patch, so a new
                // case for the settings table needs its own line here.
                SettingsPatch patch;
                if (c == "themeMode") patch.themeMode = v.get<std::string>();
                if (c == "backupSchedule") patch.backupSchedule = v.get<std::string>();
                saveSettings(db, patch);
            };
        } else {
            // Rows without a matching branch are passed over silently. A new table or column among
            // the bad rows is therefore tested only once it has a branch above.
            continue;
        }
        // The lambdas hold the inputs by reference, so they see the bad value but must run before
        // this round of the loop ends.
        if (!write) {
            if (bad.table == "orders" || bad.table == "order_items")
                write = [&] { createOrder(db, o); };
            if (bad.table == "expenses") write = [&] { createExpense(db, e); };
            if (bad.table == "products") write = [&] { createProduct(db, p); };
            if (bad.table == "inventory_entries") write = [&] { createInventoryEntry(db, i); };
            if (bad.table == "draws") write = [&] { createDraw(db, d); };
        }
        // The message must be the one listed for this row. The snapshot is then compared with the
        // one taken before the loop, so the first refusal that stored something is named by its
        // table and column.
        EXPECT_THAT(errorOf(write), HasSubstr(bad.message)) << bad.table << "." << c;
        EXPECT_EQ(everything(), before) << bad.table << "." << c;
    }
}
