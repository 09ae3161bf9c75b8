/*
 * Sends CSV text shaped like a shop's order export through the import chain and checks each stage.
 * Bytes are decoded to UTF-8, parseShopifyCsv makes a line of each usable row, groupShopifyOrders
 * gathers the lines into orders, and previewShopifyImport or importShopifyOrders compares those
 * with the database. The ShopCsv tests stop before the database; the ShopImport tests run against
 * the fixture's db and often expect the preview and the import to report the same. Most of them
 * start from marchExport and change a few cells, so its row order and amounts matter to many
 * expectations.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringEncoder>

#include <map>

#include "BadRows.h"
#include "ClosedBooks.h"
#include "CostModel.h"
#include "Csv.h"
#include "RepoFixture.h"
#include "ShopImport.h"

namespace korvela::exports {
namespace {

using testing::RepoTest;

// The 79 columns of the shop's order export as it is downloaded since 2023.
const std::vector<std::string> SHOP_COLUMNS = {"Name",
                                               "Email",
                                               "Financial Status",
                                               "Paid at",
                                               "Fulfillment Status",
                                               "Fulfilled at",
                                               "Accepts Marketing",
                                               "Currency",
                                               "Subtotal",
                                               "Shipping",
                                               "Taxes",
                                               "Total",
                                               "Discount Code",
                                               "Discount Amount",
                                               "Shipping Method",
                                               "Created at",
                                               "Lineitem quantity",
                                               "Lineitem name",
                                               "Lineitem price",
                                               "Lineitem compare at price",
                                               "Lineitem sku",
                                               "Lineitem requires shipping",
                                               "Lineitem taxable",
                                               "Lineitem fulfillment status",
                                               "Billing Name",
                                               "Billing Street",
                                               "Billing Address1",
                                               "Billing Address2",
                                               "Billing Company",
                                               "Billing City",
                                               "Billing Zip",
                                               "Billing Province",
                                               "Billing Country",
                                               "Billing Phone",
                                               "Shipping Name",
                                               "Shipping Street",
                                               "Shipping Address1",
                                               "Shipping Address2",
                                               "Shipping Company",
                                               "Shipping City",
                                               "Shipping Zip",
                                               "Shipping Province",
                                               "Shipping Country",
                                               "Shipping Phone",
                                               "Notes",
                                               "Note Attributes",
                                               "Cancelled at",
                                               "Payment Method",
                                               "Payment Reference",
                                               "Refunded Amount",
                                               "Vendor",
                                               "Outstanding Balance",
                                               "Employee",
                                               "Location",
                                               "Device ID",
                                               "Id",
                                               "Tags",
                                               "Risk Level",
                                               "Source",
                                               "Lineitem discount",
                                               "Tax 1 Name",
                                               "Tax 1 Value",
                                               "Tax 2 Name",
                                               "Tax 2 Value",
                                               "Tax 3 Name",
                                               "Tax 3 Value",
                                               "Tax 4 Name",
                                               "Tax 4 Value",
                                               "Tax 5 Name",
                                               "Tax 5 Value",
                                               "Phone",
                                               "Receipt Number",
                                               "Duties",
                                               "Billing Province Name",
                                               "Shipping Province Name",
                                               "Payment ID",
                                               "Payment Terms Name",
                                               "Next Payment Due At",
                                               "Payment References"};

using Cells = std::map<std::string, std::string>;

// A CSV as the shop writes it: every cell quoted, continuation rows with `""` cells.
std::string shopCsv(const std::vector<std::string>& columns, const std::vector<Cells>& rows,
                    const std::string& eol = "\n") {
    // The line break goes before each row, so the text ends without one and a header without rows
    // stays a single line. The header names are written bare; the cells below them are quoted.
    std::string text;
    for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "," : "") + columns[c];
    for (const Cells& row : rows) {
        text += eol;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // A column that the row's map lacks becomes an empty quoted cell. That is how the
            // builders below make continuation rows: they simply leave out the order's own values.
            const auto cell = row.find(columns[c]);
            std::string value = cell == row.end() ? "" : cell->second;
            std::string quoted = "\"";
            // A quote inside a cell is doubled, so the note's "のし" is written as ""のし"" and reads
            // back as one field.
            for (char ch : value) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            text += (c ? "," : "") + quoted + "\"";
        }
    }
    return text;
}

// An order of two lines and a one-line order, as the shop exports them.
std::vector<Cells> twoOrders() {
    // The second row of #1001 has no status, shipping or billing name, so the order has to take
    // them from its first row. The prices come in three forms, 3500, 2800.00 and ￥1,200, and the
    // note holds both a line break and quotes, which must not split the row.
    return {
        {{"Name", "#1001"},
         {"Email", "a@example.jp"},
         {"Financial Status", "paid"},
         {"Currency", "JPY"},
         {"Subtotal", "9800"},
         {"Shipping", "800"},
         {"Discount Amount", "500"},
         {"Created at", "2026-03-05 23:10:00 +0900"},
         {"Lineitem quantity", "2"},
         {"Lineitem name", "Tee - Black / M"},
         {"Lineitem price", "3500"},
         {"Lineitem sku", "KOR-TEE-001"},
         {"Billing Name", "山田 花子"},
         {"Notes", "ギフト包装\n\"のし\"あり"}},
        {{"Name", "#1001"},
         {"Email", "a@example.jp"},
         {"Created at", "2026-03-05 23:10:00 +0900"},
         {"Lineitem quantity", "1"},
         {"Lineitem name", "Cap"},
         {"Lineitem price", "2800.00"},
         {"Lineitem sku", "kor-cap-01"}},
        {{"Name", "#1002"},
         {"Financial Status", "paid"},
         {"Shipping", "0"},
         {"Discount Amount", "0"},
         {"Created at", "2026-03-06 08:00:01 +0900"},
         {"Lineitem quantity", "3"},
         {"Lineitem price", "￥1,200"},
         {"Lineitem sku", "KOR-TEE-001"},
         {"Billing Name", "Taro"}},
    };
}

// The common check for the same two orders in several encodings: first the parsed lines, then the
// orders grouped from them. ASSERT is used for the sizes because the lines after it index into the
// vectors.
void expectTwoOrders(const std::vector<ShopifyLine>& lines) {
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].orderName, "#1001");
    EXPECT_EQ(lines[0].date, "2026-03-05");
    EXPECT_EQ(lines[0].customer, "山田 花子");
    EXPECT_EQ(lines[0].shipping, 800);
    EXPECT_EQ(lines[0].discount, 500);
    EXPECT_EQ(lines[0].financialStatus, "paid");
    // A blank shipping cell reads as 0, so the order's 800 is not counted again for its second
    // item.
    EXPECT_EQ(lines[1].shipping, 0);
    EXPECT_EQ(lines[1].price, 2800);
    // The full-width yen sign and the thousands comma are dropped: ￥1,200 is 1200.
    EXPECT_EQ(lines[2].price, 1200);
    EXPECT_EQ(lines[2].quantity, 3);

    const std::vector<ShopifyOrder> orders = groupShopifyOrders(lines);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].orderNumber, "#1001");
    EXPECT_EQ(orders[0].shipping, 800);
    EXPECT_EQ(orders[0].discount, 500);
    EXPECT_EQ(orders[0].customer, "山田 花子");
    ASSERT_EQ(orders[0].items.size(), 2u);
    // The SKU keeps the file's own spelling here; matching without regard to case is left to the
    // import.
    EXPECT_EQ(orders[0].items[1].sku, "kor-cap-01");
    EXPECT_EQ(orders[1].items[0].quantity, 3);
}

TEST(ShopCsv, RealExportsGiveShippingAndCustomerFromTheirOwnColumns) {
    // Guards the table itself: with a comma missing between two literals the compiler would join
    // them into one name, and there would be 78.
    ASSERT_EQ(SHOP_COLUMNS.size(), 79u);
    expectTwoOrders(parseShopifyCsv(shopCsv(SHOP_COLUMNS, twoOrders())));
}

TEST(ShopCsv, SpreadsheetSavedFilesReadTheSame) {
    // "CSV for Excel": byte-order mark and CRLF.
    const std::string excel = "\xEF\xBB\xBF" + shopCsv(SHOP_COLUMNS, twoOrders(), "\r\n");
    // The byte-order mark has to be gone before parsing, or it would stick to the first header and
    // "Name" would not be found.
    expectTwoOrders(parseShopifyCsv(decodeCsvBytes(QByteArray::fromStdString(excel))));

    // A Japanese spreadsheet program's Shift_JIS.
    const QString text = QString::fromStdString(shopCsv(SHOP_COLUMNS, twoOrders(), "\r\n"));
    QStringEncoder cp932("cp932");
    // The conversion to QByteArray is what runs the encoder, so hasError can be asked only after
    // this line.
    const QByteArray sjis = cp932.encode(text);
    ASSERT_FALSE(cp932.hasError());
    // If the bytes were the same as in UTF-8, the checks below would not exercise the Shift_JIS
    // path.
    ASSERT_NE(sjis, text.toUtf8());
    EXPECT_EQ(decodeCsvBytes(sjis), text.toStdString());
    expectTwoOrders(parseShopifyCsv(decodeCsvBytes(sjis)));
}

TEST(ShopCsv, LargeFilesAreJudgedWholeNotBySlice) {
    // Characters of three bytes straddle every slice boundary of the check.
    std::string text = "x";
    while (text.size() < 3u << 20) text += "日本語";
    EXPECT_EQ(decodeCsvBytes(QByteArray::fromStdString(text)), text);
    // A cut character at the very end is no UTF-8: the file is read as CP932.
    const std::string cut = text.substr(0, text.size() - 1);
    EXPECT_NE(decodeCsvBytes(QByteArray::fromStdString(cut)), cut);
}

TEST(ShopCsv, HeadersOfThePartsFormAreFoundInAnyCase) {
    // The header names vary in case and carry spaces around them. The rows hold a slashed date, a
    // negative discount, a row without a name, and quantities that are fractional, text, negative
    // and zero.
    const std::string text =
        "  NAME ,Created At,Financial Status,Customer Name,Lineitem SKU, LINEITEM QUANTITY ,"
        "Lineitem Price,Discount Amount,Shipping Rate,Shipping\n"
        "#7,2026/3/5,refunded,Hana,A-1,1,100,-50,300,999\n"
        ",2026-3-9 10:00,paid,,B-2,2.4,10,,,\n"
        "#8,,paid,,C,abc,1,,,\n"
        "#8,,paid,,C,-2,1,,,\n"
        "#8,,paid,,C,0,1,,,\n";
    const std::vector<ShopifyLine> lines = parseShopifyCsv(text);
    // A quantity that is no whole number above 0 is no item: the row stays with why.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].quantity, 0);
    EXPECT_EQ(lines[3].quantity, 0);
    EXPECT_EQ(lines[0].date, "2026-03-05");
    EXPECT_EQ(lines[0].customer, "Hana");
    // The file says -50. A discount is taken by its size, so the sign does not turn it into a
    // surcharge.
    EXPECT_EQ(lines[0].discount, 50);
    EXPECT_EQ(lines[0].shipping, 300);  // "shipping rate" wins over "shipping"
    EXPECT_EQ(lines[1].quantity, 0);
    EXPECT_EQ(lines[1].problems, std::vector<std::string>{"数量が正しくありません（2.4）"});

    const std::vector<ShopifyOrder> orders = groupShopifyOrders(lines);
    // The row without a name becomes an order of its own, and the three rows of #8 become one.
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].status, "refunded");
    // Without a Name the number is made up from the row's date and SKU, here 2026-03-09 and B-2.
    EXPECT_EQ(orders[1].orderNumber, "#IMPORT-2026-03-09-B-2");
    EXPECT_EQ(orders[1].status, "paid");
    EXPECT_EQ(orders[2].orderNumber, "#8");
    // An order whose rows give no item is still returned, so that its problems can be shown, in
    // the order of the rows.
    EXPECT_TRUE(orders[2].items.empty());
    EXPECT_EQ(orders[2].problems, (std::vector<std::string>{"数量が正しくありません（abc）",
                                                            "数量が正しくありません（-2）",
                                                            "数量が正しくありません（0）"}));
}

TEST(ShopCsv, UnusableTextGivesNoLines) {
    // In turn: no text, a header without rows, a single line with no known column, headers of
    // other names, and binary data. The last needs its length of 11 spelled out, since a plain C
    // string would end at the first zero byte.
    for (const std::string& text :
         {std::string(), std::string("Name,Lineitem quantity"), std::string("just words"),
          std::string("Order,Qty\n#1,2"), std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)})
        EXPECT_TRUE(parseShopifyCsv(text).empty()) << text;
}

TEST(ShopCsv, DatesTakeTheFirstCalendarDateOrToday) {
    // The instant is midnight UTC on 14 December 2026, which is nine in the morning in Tokyo, so
    // "today" is the same date in both.
    const domain::FixedClock clock(domain::TimePoint{std::chrono::milliseconds{1797206400000}});
    // A date needs a four-digit year and then one or two digits each for month and day. In
    // "12026-1-12x" the match starts at the second digit; "2026-123-4" does not fit, so the search
    // moves on to the next date; "11/10/24" has no such year and falls back to the clock's day.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-03-05 23:10:00 +0900", "2026-03-05"},
        {"2026/3/5", "2026-03-05"},
        {"created 2026-12-1", "2026-12-01"},
        {"12026-1-12x", "2026-01-12"},
        {"2026-123-4 then 2025-11-30", "2025-11-30"},
        {"11/10/24 09:17", "2026-12-14"},
        {"", "2026-12-14"},
    };
    for (const auto& [text, date] : cases) EXPECT_EQ(normalizeDate(text, clock), date) << text;
}

class ShopImport : public RepoTest {
protected:
    // Stores a product before the import runs. The archived state is set straight in the table,
    // with a fixed time, after the product has been created as usual.
    RecordId addProduct(const std::string& sku, bool archived = false) {
        ProductInput input;
        input.name = "existing " + sku;
        input.sku = sku;
        const RecordId id = db::createProduct(db, input);
        if (archived)
            db.exec("UPDATE products SET archived_at = '2026-01-01T00:00:00.000Z' WHERE id = ?",
                    Json::array({id}));
        return id;
    }
    // Parses and groups text that is already UTF-8; damaged text makes this throw CsvRefused
    // before anything reaches the database.
    std::vector<ShopifyOrder> ordersOf(const std::string& text) {
        return groupShopifyOrders(parseShopifyCsv(text));
    }
};

TEST_F(ShopImport, StoresOrdersAndMakesProductsForUnknownSkus) {
    // The file writes this SKU as KOR-TEE-001, so the match has to ignore case. The cap below also
    // differs only in case, but it is archived, and an archived product is not sold again: the
    // import makes a new one.
    const RecordId tee = addProduct("kor-tee-001");
    addProduct("KOR-CAP-01", /*archived=*/true);

    const ImportResult result =
        importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, twoOrders())));
    EXPECT_EQ(result.orders, 2);
    EXPECT_EQ(result.products, 1);
    EXPECT_EQ(result.expenses, 0);

    const std::vector<Order> orders = db::listOrders(db);
    ASSERT_EQ(orders.size(), 2u);
    // The list has the newest order first, so #1001 of 5 March comes after #1002 of 6 March.
    const Order& first = orders[1];
    EXPECT_EQ(first.orderNumber, "#1001");
    EXPECT_EQ(first.orderDate, "2026-03-05");
    EXPECT_EQ(first.status, OrderStatus::Paid);
    EXPECT_EQ(first.channel, "Shopify");
    EXPECT_EQ(first.paymentMethod, "Shopify Payments");
    EXPECT_EQ(first.customerName, "山田 花子");
    EXPECT_EQ(first.shippingIncome, 800);
    EXPECT_EQ(first.discount, 500);
    EXPECT_EQ(first.memo, "Shopify CSVから取り込み");
    ASSERT_EQ(first.items.size(), 2u);
    EXPECT_EQ(first.items[0].productId, tee);
    EXPECT_EQ(orders[0].items[0].productId, tee);

    const std::vector<Product> products = db::listProducts(db);
    // The exact lower-case spelling from the file tells the new cap from the archived KOR-CAP-01.
    const auto made = std::find_if(products.begin(), products.end(),
                                   [](const Product& p) { return p.sku == "kor-cap-01"; });
    ASSERT_NE(made, products.end());
    EXPECT_EQ(made->name, "Cap");  // after the item's name
    EXPECT_EQ(made->price, 2800);
    EXPECT_EQ(made->memo, "Shopify CSVから自動作成");
    EXPECT_EQ(first.items[1].productId, made->id);
}

TEST_F(ShopImport, SkusMatchInAnyCaseAndBlankSkusShareOneNewProduct) {
    const std::string text =
        "Name,Created at,Lineitem sku,Lineitem quantity,Lineitem price\n"
        "#1,2026-01-01,ABC-1,1,100.5\n"
        "#2,2026-01-02,abc-1,1,90\n"
        "#3,2026-01-03,,1,500\n"
        "#4,2026-01-04,,2,700\n"
        "#5,2026-01-05,refund-me,1,1\n";
    std::vector<ShopifyOrder> orders = ordersOf(text);
    // The text has no status column, so the refund is set on the grouped order. A refunded order
    // that is not stored yet is left out, and no product is made for its SKU.
    orders[4].status = "refunded";
    const ImportResult result = importShopifyOrders(db, orders);
    EXPECT_EQ(result.orders, 4);
    EXPECT_EQ(result.products, 2);
    std::vector<Product> products = db::listProducts(db);
    ASSERT_EQ(products.size(), 2u);
    // Sorted by name so that the checks do not depend on the order in which the list returns the
    // products.
    std::sort(products.begin(), products.end(),
              [](const Product& a, const Product& b) { return a.name < b.name; });
    EXPECT_EQ(products[0].sku, "ABC-1");
    // The first row to use a SKU sets the new product's price: 100.5 rounds to 101, and the later
    // 90 changes nothing.
    EXPECT_EQ(products[0].price, 101);  // half up
    EXPECT_EQ(products[1].name, "Shopify商品");
    // The two rows without SKU and name share one product, priced from the first of them, 500 and
    // not 700.
    EXPECT_EQ(products[1].price, 500);

    // Another import of blank SKUs makes another such product.
    importShopifyOrders(
        db, ordersOf("Name,Created at,Lineitem sku,Lineitem quantity\n#9,2026-02-01,,1"));
    // Such a product is shared within one import but not looked up by the next, unlike items that
    // have a name of their own.
    EXPECT_EQ(count("products"), 3);
}

// Line items of a real export without SKUs, an order with a partial refund, a pending one.
std::vector<Cells> marchExport() {
    // Builds the cells that each row of an order repeats. What belongs to the order as a whole is
    // inserted afterwards on its first row; insert adds missing columns and would not replace one
    // already set here.
    const auto line = [](std::string order, std::string date, std::string quantity,
                         std::string name, std::string price, std::string sku = "") {
        return Cells{{"Name", order},         {"Email", "buyer@example.jp"},
                     {"Created at", date},    {"Lineitem quantity", quantity},
                     {"Lineitem name", name}, {"Lineitem price", price},
                     {"Lineitem sku", sku}};
    };
    std::vector<Cells> rows;
    rows.push_back(
        line("#3001", "2026-03-01 10:00:00 +0900", "1", "The Complete Snowboard", "69995"));
    rows.back().insert({{"Financial Status", "paid"}, {"Currency", "JPY"}, {"Shipping", "1200"}});
    // At 2499.50 a piece the price has to be rounded, to 2,500, before it is multiplied by the
    // quantity.
    rows.push_back(line("#3001", "2026-03-01 10:00:00 +0900", "2", "Snowboard Wax", "2499.50"));
    // Two equal lines of one order, 8,800 together, of which 4,400 is refunded. Both lines have to
    // survive, as the same product.
    rows.push_back(line("#3002", "2026-03-02 09:00:00 +0900", "1", "Gift Card", "4400"));
    rows.back().insert({{"Financial Status", "partially_refunded"},
                        {"Currency", "JPY"},
                        {"Refunded Amount", "4400"}});
    rows.push_back(line("#3002", "2026-03-02 09:00:00 +0900", "1", "Gift Card", "4400"));
    // The one item with a SKU, in an order that is pending with its full 2,800 outstanding.
    rows.push_back(line("#3003", "2026-03-03 18:30:00 +0900", "1", "Cap", "2800", "KOR-CAP-01"));
    rows.back().insert({{"Financial Status", "pending"},
                        {"Currency", "JPY"},
                        {"Payment Terms Name", "Due on receipt"},
                        {"Outstanding Balance", "2800"}});
    return rows;
}

TEST_F(ShopImport, ItemsWithoutSkuBecomeProductsOfTheirOwnName) {
    const std::vector<ShopifyOrder> orders = ordersOf(shopCsv(SHOP_COLUMNS, marchExport()));
    const ImportResult preview = previewShopifyImport(db, orders);
    EXPECT_EQ(preview.orders, 3);
    // Comes to 83,395. The wax counts as 2 * 2,500 = 5,000 and not as 4,999, shipping is included,
    // and #3002 counts 8,800 less the 4,400 refunded.
    EXPECT_EQ(preview.total, 69995 + 2 * 2500 + 1200 + 4400 + 2800);
    // The gift card appears on two lines but is announced once.
    ASSERT_EQ(preview.newProducts.size(), 4u);
    EXPECT_EQ(preview.newProducts[0].name, "The Complete Snowboard");
    EXPECT_EQ(preview.newProducts[1].name, "Snowboard Wax");
    EXPECT_EQ(preview.newProducts[1].price, 2500);
    EXPECT_EQ(preview.newProducts[2].name, "Gift Card");
    EXPECT_EQ(preview.newProducts[3].sku, "KOR-CAP-01");
    EXPECT_EQ(count("orders"), 0);  // a preview stores nothing
    EXPECT_EQ(count("products"), 0);

    const ImportResult result = importShopifyOrders(db, orders);
    EXPECT_EQ(result.orders, 3);
    EXPECT_EQ(result.products, 4);
    // Holds the preview to its word: what the owner is shown before the import is what gets
    // stored.
    EXPECT_EQ(result.total, preview.total);

    std::map<std::string, Order> stored;
    // Keyed by number and by id so that the checks do not depend on list order. Indexing with a
    // missing key would quietly add a blank order, which is why the size is asserted first.
    for (const Order& order : db::listOrders(db)) stored[order.orderNumber] = order;
    std::map<RecordId, std::string> names;
    for (const Product& product : db::listProducts(db)) names[product.id] = product.name;
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(names[stored["#3001"].items[0].productId], "The Complete Snowboard");
    EXPECT_EQ(names[stored["#3001"].items[1].productId], "Snowboard Wax");
    // Partly refunded: the sale stays, the refund is a discount and a memo.
    const Order& gift = stored["#3002"];
    EXPECT_EQ(gift.status, OrderStatus::Paid);
    EXPECT_EQ(gift.items.size(), 2u);
    EXPECT_EQ(gift.items[0].productId, gift.items[1].productId);
    EXPECT_EQ(gift.discount, 4400);
    EXPECT_EQ(gift.memo, "Shopify CSVから取り込み 一部返金 ¥4,400");
    EXPECT_EQ(stored["#3003"].status, OrderStatus::Pending);
}

TEST_F(ShopImport, OrdersWithoutADateOrInAnotherCurrencyAreListedNotStored) {
    // A spreadsheet rewrote the dates and ids; one order was paid in euros.
    std::vector<Cells> rows = marchExport();
    // Both rows of #3001 get the unreadable date. The import reports it instead of putting in
    // today's date, which is what normalizeDate does with such text.
    rows[0]["Created at"] = "3/1/26 10:00";
    rows[1]["Created at"] = "3/1/26 10:00";
    rows[0]["Id"] = "5.27763E+12";
    rows[2]["Currency"] = "EUR";
    rows[2]["Lineitem price"] = "885.95";
    const std::vector<ShopifyOrder> orders = ordersOf(shopCsv(SHOP_COLUMNS, rows));

    const ImportResult result = importShopifyOrders(db, orders);
    // Just #3003 is left: #3001 has no date and #3002 is in euros.
    EXPECT_EQ(result.orders, 1);
    ASSERT_EQ(result.unstored.size(), 2u);
    EXPECT_EQ(result.unstored[0].orderNumber, "#3001");
    EXPECT_EQ(result.unstored[0].reason, "日付を読めません");
    EXPECT_EQ(result.unstored[1].orderNumber, "#3002");
    EXPECT_EQ(result.unstored[1].reason, "通貨が円ではありません（EUR）");
    EXPECT_EQ(count("orders"), 1);
    // Products are made for stored orders alone, so the snowboard, the wax and the gift card must
    // not appear.
    EXPECT_EQ(count("products"), 1);  // only the cap's
}

TEST_F(ShopImport, AmountsBeyondTheRangeAreListedAndFullWidthDigitsRead) {
    std::vector<Cells> rows = marchExport();
    rows[0]["Lineitem price"] = "99999999999999999999";  // would wrap to −2^63
    // One more than the largest quantity accepted, 9,999,999.
    rows[2]["Lineitem quantity"] = "10000000";
    rows[4]["Lineitem price"] = "￥２，８００";  // a spreadsheet's full-width re-save
    const ImportResult result = importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, rows)));
    EXPECT_EQ(result.orders, 1);
    // The total covers the stored order alone, and its full-width ￥２，８００ was read as 2800.
    EXPECT_EQ(result.total, 2800);
    ASSERT_EQ(result.unstored.size(), 2u);
    EXPECT_EQ(result.unstored[0].orderNumber, "#3001");
    EXPECT_EQ(result.unstored[0].reason, "金額が上限（¥99,999,999,999）を超えています");
    EXPECT_EQ(result.unstored[1].orderNumber, "#3002");
    EXPECT_EQ(result.unstored[1].reason, "数量が上限（9,999,999）を超えています");
}

TEST_F(ShopImport, PaymentTermsMakeAnOrderPendingOnlyWhileSomethingIsOwed) {
    std::vector<Cells> rows = marchExport();
    // The file now says "paid" while its payment terms still read "Due on receipt", so the
    // outstanding balance decides: 2800 makes the order pending, 0 leaves it paid.
    rows[4]["Financial Status"] = "paid";
    for (const auto& [balance, status] :
         std::vector<std::pair<std::string, std::string>>{{"2800", "pending"}, {"0", "paid"}}) {
        rows[4]["Outstanding Balance"] = balance;
        const std::vector<ShopifyOrder> orders = ordersOf(shopCsv(SHOP_COLUMNS, rows));
        ASSERT_EQ(orders.size(), 3u);
        EXPECT_EQ(orders[2].status, status) << balance;
    }
}

TEST_F(ShopImport, AnOverlappingLaterExportAddsOnlyWhatIsNew) {
    importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, marchExport())));
    // These rows carry no Id, so the orders are recognised by their Name.
    const ImportResult again =
        importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, marchExport())));
    EXPECT_EQ(again.orders, 0);
    EXPECT_EQ(again.present, (std::vector<std::string>{"#3001", "#3002", "#3003"}));

    std::vector<Cells> april = marchExport();
    // Removes both rows of #3001. An order missing from a later file is no reason to touch the
    // stored one.
    april.erase(april.begin(), april.begin() + 2);  // #3001 fell out of the window
    april.push_back({{"Name", "#3004"},
                     {"Financial Status", "paid"},
                     {"Currency", "JPY"},
                     {"Created at", "2026-04-01 12:00:00 +0900"},
                     {"Lineitem quantity", "1"},
                     {"Lineitem name", "Snowboard Wax"},
                     {"Lineitem price", "2500"}});
    const ImportResult later = importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, april)));
    EXPECT_EQ(later.orders, 1);
    // The wax has no SKU; it is found again by its name, although its price is now written 2500
    // instead of 2499.50.
    EXPECT_EQ(later.products, 0);  // the wax made by the first import
    EXPECT_EQ(later.present.size(), 2u);
    EXPECT_EQ(count("orders"), 4);
    EXPECT_EQ(count("products"), 4);
}

TEST_F(ShopImport, AnOrderThatFailsToStoreLeavesNoProductBehind) {
    // Makes the database refuse the second order, so the import breaks off with one order done and
    // one under way.
    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON orders WHEN NEW.order_number = '#3002'"
        " BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
    try {
        importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, marchExport())));
        FAIL() << "the refused order was stored";
    } catch (const ImportStopped& stopped) {
        EXPECT_EQ(stopped.orderNumber, "#3002");
        // The exception reports what had been stored by then: #3001 with its two products, the
        // snowboard and the wax.
        EXPECT_EQ(stopped.stored.orders, 1);
        EXPECT_EQ(stopped.stored.products, 2);
        EXPECT_THAT(std::string(stopped.what()), ::testing::HasSubstr("refused for the test"));
    }
    EXPECT_EQ(count("orders"), 1);
    // The product made for #3002 was undone together with the order, so an order and its new
    // products are stored as a unit.
    EXPECT_EQ(count("products"), 2);  // no "Gift Card"
}

// The March export with the shop's own order ids, as real exports carry them.
std::vector<Cells> marchExportWithIds() {
    std::vector<Cells> rows = marchExport();
    const std::map<std::string, std::string> ids = {
        {"#3001", "5001"}, {"#3002", "5002"}, {"#3003", "5003"}};
    std::string last;
    for (Cells& row : rows) {
        // The Id goes on the first row of each order, and its continuation rows stay without one.
        // This relies on the rows of an order standing next to each other.
        if (row["Name"] != last) row["Id"] = ids.at(row["Name"]);
        last = row["Name"];
    }
    return rows;
}

TEST_F(ShopImport, AManualSaleNeverCostsAShopOrderAndBothKeepTheirNumbers) {
    const RecordId cap = addProduct("KOR-CAP-01");
    // Entered in the app before the shop import was used, on the shop's next number.
    db::createOrder(
        db, {.orderNumber = "#3004", .orderDate = "2026-03-20", .items = {{cap, "", 1, 2800}}});
    // While the app holds no shop orders, the next number simply continues from the largest one,
    // #3004.
    EXPECT_EQ(db::nextOrderNumber(db), "#3005");
    importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, marchExportWithIds())));
    // From now on the app numbers its own orders apart from the shop's.
    EXPECT_EQ(db::createOrderWithNextNumber(
                  db, {.orderDate = "2026-03-21", .items = {{cap, "", 1, 2800}}})
                  .orderNumber,
              "M-0001");
    // The M- series starts with the first sale entered after the import and counts on from there.
    EXPECT_EQ(db::nextOrderNumber(db), "M-0002");

    std::vector<Cells> april = marchExportWithIds();
    april.push_back({{"Name", "#3004"},
                     {"Id", "5004"},
                     {"Financial Status", "paid"},
                     {"Currency", "JPY"},
                     {"Created at", "2026-04-01 12:00:00 +0900"},
                     {"Lineitem quantity", "1"},
                     {"Lineitem name", "Hoodie"},
                     {"Lineitem price", "11800"}});
    const std::vector<ShopifyOrder> orders = ordersOf(shopCsv(SHOP_COLUMNS, april));
    const ImportResult preview = previewShopifyImport(db, orders);
    EXPECT_EQ(preview.orders, 1);
    EXPECT_EQ(preview.total, 11800);
    // The number #3004 is taken by the manual sale, but the file's #3004 has the Id 5004, so it is
    // another order. It is stored under a number with a suffix, and the preview names both
    // numbers.
    ASSERT_EQ(preview.renumbered.size(), 1u);
    EXPECT_EQ(preview.renumbered[0].fileNumber, "#3004");
    EXPECT_EQ(preview.renumbered[0].storedAs, "#3004-Shopify");
    EXPECT_EQ(preview.present, (std::vector<std::string>{"#3001", "#3002", "#3003"}));

    EXPECT_EQ(importShopifyOrders(db, orders).orders, 1);
    std::map<std::string, Yen> totals;
    for (const Order& order : db::listOrders(db))
        totals[order.orderNumber] = domain::orderGoodsTotal(order);
    EXPECT_EQ(totals["#3004"], 2800);           // the app's own sale
    EXPECT_EQ(totals["#3004-Shopify"], 11800);  // the shop's order
    // Three orders from March, the manual #3004, M-0001 and #3004-Shopify.
    EXPECT_EQ(totals.size(), 6u);

    // The same file again changes nothing.
    const ImportResult again = importShopifyOrders(db, orders);
    EXPECT_EQ(again.orders, 0);
    EXPECT_TRUE(again.updated.empty());
    EXPECT_TRUE(again.renumbered.empty());
    // The renumbered order counts as present too. It is recognised by its Id, since its number in
    // the file still differs from the stored one.
    EXPECT_EQ(again.present.size(), 4u);
    EXPECT_EQ(count("orders"), 6);
}

TEST_F(ShopImport, ALaterExportUpdatesPaymentsAndRefunds) {
    importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, marchExportWithIds())));
    // The later file changes a status on #3001, raises the refund on #3002 from 4,400 to 6,000 and
    // settles #3003. All three orders are stored already, so these must come out as updates and
    // add nothing.
    std::vector<Cells> later = marchExportWithIds();
    later[0]["Financial Status"] = "refunded";
    later[2]["Refunded Amount"] = "6000";   // refunded further
    later[4]["Financial Status"] = "paid";  // the invoice was paid
    later[4]["Outstanding Balance"] = "0";
    // A name changed in the shop is still the same order, known by its id.
    for (Cells& row : later)
        if (row["Name"] == "#3003") row["Name"] = "#3003-A";
    const std::vector<ShopifyOrder> orders = ordersOf(shopCsv(SHOP_COLUMNS, later));

    const ImportResult preview = previewShopifyImport(db, orders);
    EXPECT_EQ(preview.orders, 0);
    std::vector<std::string> changes;
    for (const UpdatedOrder& u : preview.updated) changes.push_back(u.orderNumber + " " + u.change);
    // The last entry says #3003 although the file now calls it #3003-A: an update is reported
    // under the stored number.
    EXPECT_EQ(changes,
              (std::vector<std::string>{"#3001 支払済 → 返金済", "#3002 値引 ¥4,400 → ¥6,000",
                                        "#3003 保留 → 支払済"}));
    EXPECT_EQ(count("orders"), 3);

    importShopifyOrders(db, orders);
    std::map<std::string, Order> stored;
    for (const Order& order : db::listOrders(db)) stored[order.orderNumber] = order;
    EXPECT_EQ(stored["#3001"].status, OrderStatus::Refunded);
    EXPECT_EQ(stored["#3001"].shippingIncome, 1200);  // the rest stays
    EXPECT_EQ(stored["#3002"].discount, 6000);
    // The amount in the memo is replaced along with the discount, not added as a second remark.
    EXPECT_EQ(stored["#3002"].memo, "Shopify CSVから取り込み 一部返金 ¥6,000");
    EXPECT_EQ(stored["#3003"].status, OrderStatus::Paid);

    // After the update the stored orders agree with the file, so a further run finds them present
    // and has nothing to change.
    const ImportResult again = importShopifyOrders(db, orders);
    EXPECT_TRUE(again.updated.empty());
    EXPECT_EQ(again.present.size(), 3u);
}

// What a later export says of a stored order, as the owner left it: a pending invoice
// refunded is refunded; a discount the owner raised stays; another shop order that only
// shares a Name is a new order.
TEST_F(ShopImport, ALaterExportKnowsEachOrderByItsIdAndKeepsTheOwnersRaise) {
    importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, marchExportWithIds())));
    // Reads the orders afresh on each call, so a check made after an import does not look at an
    // older copy.
    const auto storedOrders = [&] {
        std::map<std::string, Order> stored;
        for (const Order& order : db::listOrders(db)) stored[order.orderNumber] = order;
        return stored;
    };
    // Stands for a change by the owner: 5,000 is more than the 4,400 refunded in the file, and the
    // import must not lower it.
    db.exec("UPDATE orders SET discount = 5000 WHERE order_number = '#3002'");
    std::vector<Cells> later = marchExportWithIds();
    later[4]["Financial Status"] = "refunded";  // #3003, pending until now
    const std::vector<ShopifyOrder> orders = ordersOf(shopCsv(SHOP_COLUMNS, later));
    // A braced list is evaluated from left to right, so the preview runs before the import. The
    // other way round it would find the update already made and report nothing.
    for (const ImportResult& result :
         {previewShopifyImport(db, orders), importShopifyOrders(db, orders)}) {
        ASSERT_EQ(result.updated.size(), 1u);
        EXPECT_EQ(result.updated[0].orderNumber + " " + result.updated[0].change,
                  "#3003 保留 → 返金済");
        EXPECT_EQ(result.present, (std::vector<std::string>{"#3001", "#3002"}));
    }
    EXPECT_EQ(storedOrders()["#3003"].status, OrderStatus::Refunded);
    EXPECT_EQ(storedOrders()["#3002"].discount, 5000);

    // Has the Name of a stored order but the Id 6001 instead of 5001, so it has to come in as a
    // new order.
    const std::vector<ShopifyOrder> other =
        ordersOf(shopCsv(SHOP_COLUMNS, {{{"Name", "#3001"},
                                         {"Id", "6001"},
                                         {"Financial Status", "paid"},
                                         {"Currency", "JPY"},
                                         {"Created at", "2026-04-02 10:00:00 +0900"},
                                         {"Lineitem quantity", "1"},
                                         {"Lineitem name", "Cap"},
                                         {"Lineitem price", "2800"}}}));
    const ImportResult another = importShopifyOrders(db, other);
    EXPECT_EQ(another.orders, 1);
    EXPECT_TRUE(another.present.empty());
    EXPECT_EQ(count("orders"), 4);
    // The newcomer has one item, so two items under #3001 show that the first order kept both its
    // number and its lines.
    EXPECT_EQ(storedOrders()["#3001"].items.size(), 2u);  // the first #3001 as it was
}

TEST_F(ShopImport, TheClosedBooksTakeNoNewOrderAndNoChangeButListThem) {
    importShopifyOrders(db, ordersOf(shopCsv(SHOP_COLUMNS, marchExportWithIds())));
    // Set after the first import, because #3001 and #3002 have dates that the closed books would
    // have refused.
    db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "2026-03-02");
    std::vector<Cells> later = marchExportWithIds();
    later[0]["Financial Status"] = "refunded";  // #3001, in the closed books
    later[4]["Financial Status"] = "paid";      // #3003, after them
    later[4]["Outstanding Balance"] = "0";
    // One new order on each side of the closing date. 2 March still belongs to the closed books,
    // even at 23:00, while 3 March is open.
    for (const auto& [name, id, date] : {std::tuple{"#3000", "5000", "2026-03-02 23:00:00 +0900"},
                                         std::tuple{"#3004", "5004", "2026-03-03 08:00:00 +0900"}})
        later.push_back({{"Name", name},
                         {"Id", id},
                         {"Financial Status", "paid"},
                         {"Currency", "JPY"},
                         {"Created at", date},
                         {"Lineitem quantity", "1"},
                         {"Lineitem name", "Cap"},
                         {"Lineitem price", "2800"}});
    const std::vector<ShopifyOrder> orders = ordersOf(shopCsv(SHOP_COLUMNS, later));

    // The preview comes first in the list and must foretell the same as the import that follows
    // it.
    for (const ImportResult& result :
         {previewShopifyImport(db, orders), importShopifyOrders(db, orders)}) {
        EXPECT_EQ(result.orders, 1);  // #3004
        ASSERT_EQ(result.updated.size(), 1u);
        EXPECT_EQ(result.updated[0].orderNumber, "#3003");
        std::vector<std::string> unstored;
        for (const UnstoredOrder& u : result.unstored)
            unstored.push_back(u.orderNumber + " " + u.reason);
        // A refused change names the change itself, and a refused new order just its date. #3002
        // is in the closed books too, but nothing about it changed, so it is not listed.
        EXPECT_EQ(unstored, (std::vector<std::string>{
                                "#3001 締め日（2026年3月2日）以前の注文のため、変更（支払済 → "
                                "返金済）を取り込みません",
                                "#3000 締め日（2026年3月2日）以前の日付です"}));
    }
    std::map<std::string, Order> stored;
    for (const Order& order : db::listOrders(db)) stored[order.orderNumber] = order;
    // The three orders from March and #3004; #3000 was not added.
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored["#3001"].status, OrderStatus::Paid);
    EXPECT_EQ(stored["#3003"].status, OrderStatus::Paid);
}

TEST(ShopCsv, AnOrdersValuesComeFromItsFirstRowEvenWithoutAnItem) {
    // In both orders the first row has quantity 0 and so gives no item, yet it is the one row with
    // status and currency. Dropping it before grouping would lose EUR for #1 and "refunded" for
    // #2.
    const std::vector<Cells> rows = {
        {{"Name", "#1"},
         {"Financial Status", "paid"},
         {"Currency", "EUR"},
         {"Created at", "2026-03-01"},
         {"Lineitem quantity", "0"},
         {"Lineitem price", "10"}},
        {{"Name", "#1"},
         {"Created at", "2026-03-01"},
         {"Lineitem quantity", "1"},
         {"Lineitem price", "20"}},
        {{"Name", "#2"},
         {"Financial Status", "refunded"},
         {"Currency", "JPY"},
         {"Created at", "2026-03-02"},
         {"Lineitem quantity", "0"},
         {"Lineitem price", "10"}},
        {{"Name", "#2"},
         {"Created at", "2026-03-02"},
         {"Lineitem quantity", "1"},
         {"Lineitem price", "20"}},
    };
    const std::vector<ShopifyOrder> orders =
        groupShopifyOrders(parseShopifyCsv(shopCsv(SHOP_COLUMNS, rows)));
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].currency, "EUR");
    // The row with quantity 0 adds no item; the one that remains comes from the second row.
    EXPECT_EQ(orders[0].items.size(), 1u);
    EXPECT_EQ(orders[1].status, "refunded");
}

TEST(ShopCsv, ADamagedFileIsRefusedWithTheLineWhereTheDamageStarts) {
    const std::string header = "Name,Created at,Lineitem quantity,Lineitem price,Lineitem name\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {header + "#1,2026-03-01,1,100,Tee\n#2,2026-03-02,1,100,\"Cap\n#3,2026-03-03,1,100,Bag\n",
         "3行目で始まる引用符（\"）が閉じていません"},
        {header + "#1,2026-03-01,1,100," + std::string(10001, 'x') + "\n",
         "2行目に10,000文字を超える項目があります"},
    };
    for (const auto& [text, said] : cases) {
        try {
            parseShopifyCsv(text);
            // Reached when nothing was thrown. ADD_FAILURE records that and lets the loop go on to
            // the next case.
            ADD_FAILURE() << said;
        } catch (const CsvRefused& refused) {
            EXPECT_EQ(std::string(refused.what()), said);
        }
    }
    // A quoted line break within bounds is still one field.
    EXPECT_EQ(parseShopifyCsv(header + "#1,2026-03-01,1,100,\"Tee\nBlack\"\n").size(), 1u);
}

// What spreadsheets and hands do to a real export: the shop writes cells bare and quotes
// only where it must.
const std::string PLAIN_HEADER =
    "Name,Id,Financial Status,Currency,Created at,Lineitem quantity,Lineitem name,"
    "Lineitem price,Shipping,Notes,Tags\n";

std::string plainRow(const std::string& name, const std::string& id, const std::string& item,
                     const std::string& quantity = "1", const std::string& price = "2800",
                     const std::string& notes = "", const std::string& shipping = "0") {
    // The cells are written as given, so a caller that needs quotes has to put them into the
    // argument. The last comma leaves Tags empty and completes the eleven columns of PLAIN_HEADER.
    return name + "," + id + ",paid,JPY,2026-03-05 10:00:00 +0900," + quantity + "," + item + "," +
           price + "," + shipping + "," + notes + ",\n";
}

TEST(ShopCsv, StrayQuotesAndLongTextsAreReadAsTheShopMeantThem) {
    // Two inch marks no longer pair up and swallow the rows between them.
    const std::string inches = PLAIN_HEADER + plainRow("#1", "1", "Tee 5\" wide") +
                               plainRow("#2", "2", "Cap") + plainRow("#3", "3", "Poster 24\"");
    const std::vector<ShopifyLine> lines = parseShopifyCsv(inches);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].itemName, "Tee 5\" wide");
    EXPECT_EQ(lines[2].itemName, "Poster 24\"");

    // Gives the refusal's message, or "read" when the text is accepted, so that both outcomes can
    // be compared as strings.
    const auto refusal = [](const std::string& text) {
        try {
            parseShopifyCsv(text);
        } catch (const CsvRefused& refused) {
            return std::string(refused.what());
        }
        return std::string("read");
    };
    // A quote opened on line 2 and never closed runs over rows of their own: refused there,
    // though a later row holds a quote of its own.
    EXPECT_EQ(refusal(PLAIN_HEADER + plainRow("#1", "1", "Tee", "1", "2800", "\"gift wrap") +
                      plainRow("#2", "2", "Cap") + plainRow("#3", "3", "Bag") +
                      plainRow("#4", "4", "Pin", "1", "500", "\"note\"")),
              "2行目で始まる引用符（\"）が閉じていません");
    // A note over several lines that are no rows is one field.
    EXPECT_EQ(refusal(PLAIN_HEADER + plainRow("#1", "1", "Tee", "1", "2800",
                                              "\"line one\nline two, and more\nthree\"")),
              "read");

    // 3,334 Japanese characters (10,002 bytes) are within the limit; only read columns count.
    std::string japanese;
    // The limit counts characters, not bytes: at three bytes each this name passes 10,000 bytes
    // with a third of the characters allowed.
    for (int i = 0; i < 3334; ++i) japanese += "あ";
    EXPECT_EQ(refusal(PLAIN_HEADER + plainRow("#1", "1", japanese)), "read");
    // Notes is a column the import does not use, so even 20,000 characters there do no harm.
    EXPECT_EQ(
        refusal(PLAIN_HEADER + plainRow("#1", "1", "Tee", "1", "2800", std::string(20000, 'x'))),
        "read");
    EXPECT_EQ(refusal(PLAIN_HEADER + plainRow("#1", "1", std::string(10001, 'x'))),
              "2行目に10,000文字を超える項目があります");
}

TEST_F(ShopImport, ASpreadsheetsIdsArePassedOverAndOrdersKnownByTheirName) {
    std::string text = PLAIN_HEADER;
    // A spreadsheet has rounded the ids to the same text. Taken as real ids, they would make one
    // order of six.
    for (int i = 1; i <= 6; ++i)
        text += plainRow("#" + std::to_string(1040 + i), "6.63424E+12", "Tee");
    const std::vector<ShopifyOrder> orders = ordersOf(text);
    const ImportResult preview = previewShopifyImport(db, orders);
    EXPECT_EQ(preview.orders, 6);
    EXPECT_TRUE(preview.present.empty());
    // The file gets one notice about its ids, not one for each order.
    ASSERT_EQ(preview.notices.size(), 1u);
    EXPECT_NE(preview.notices[0].find("表計算ソフトで保存し直されています"), std::string::npos);
    EXPECT_EQ(importShopifyOrders(db, orders).orders, 6);
    // The rounded id is not stored, so a later file with proper ids is not compared against it.
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM orders WHERE shop_order_id IS NULL")[0]["n"], 6);
    // The same file again: all six are there, by their names; nothing is updated or added.
    const ImportResult again = importShopifyOrders(db, orders);
    EXPECT_EQ(again.orders, 0);
    EXPECT_EQ(again.present.size(), 6u);
    EXPECT_TRUE(again.updated.empty());
    EXPECT_EQ(count("orders"), 6);
}

TEST_F(ShopImport, AnOrderTwiceInOneFileIsTakenOnceAndBadRowsAreListed) {
    // Two exports pasted together: #2 stands in both.
    const std::string first = plainRow("#1", "1", "Tee") + plainRow("#2", "2", "Cap", "2", "3000") +
                              "#2,,,,2026-03-05 10:00:00 +0900,1,Bag,4000,,,\n";
    const std::string second = plainRow("#2", "2", "Cap", "2", "3000") +
                               "#2,,,,2026-03-05 10:00:00 +0900,1,Bag,4000,,,\n" +
                               plainRow("#3", "3", "Pin", "1", "500");
    // One fault to an order: a negative price, negative shipping, and quantities of 0, -2 and 1.5.
    // #9 has no fault that keeps it out; its name is merely too long.
    const std::string bad = plainRow("#4", "4", "Tee", "1", "-2800") +
                            plainRow("#5", "5", "Tee", "1", "2800", "", "-800") +
                            plainRow("#6", "6", "Tee", "0") + plainRow("#7", "7", "Tee", "-2") +
                            plainRow("#8", "8", "Tee", "1.5") +
                            plainRow("#9", "9", std::string(130, 'n'));  // its name cut to 120
    const std::vector<ShopifyOrder> orders = ordersOf(PLAIN_HEADER + first + second + bad);
    const ImportResult result = importShopifyOrders(db, orders);
    // Stored are #1, #2, #3 and #9.
    EXPECT_EQ(result.orders, 4);
    EXPECT_EQ(rows("SELECT MAX(length(name)) AS n FROM products")[0]["n"], 120);
    std::map<std::string, Order> stored;
    for (const Order& order : db::listOrders(db)) stored[order.orderNumber] = order;
    ASSERT_EQ(stored["#2"].items.size(), 2u);
    // Comes to 10,000. Taking both copies of #2 would give four items and 20,000.
    EXPECT_EQ(domain::orderGoodsTotal(stored["#2"]), 2 * 3000 + 4000);
    ASSERT_EQ(result.notices.size(), 1u);
    EXPECT_EQ(result.notices[0],
              "同じ注文の行がファイルに2回以上あります（#2）。1回分だけ取り込みます。");
    std::vector<std::string> unstored;
    for (const UnstoredOrder& u : result.unstored)
        unstored.push_back(u.orderNumber + " " + u.reason);
    EXPECT_EQ(unstored, (std::vector<std::string>{
                            "#4 単価がマイナスです（-2800）", "#5 送料がマイナスです（-800）",
                            "#6 数量が正しくありません（0）", "#7 数量が正しくありません（-2）",
                            "#8 数量が正しくありません（1.5）"}));
    EXPECT_EQ(count("orders"), 4);
}

TEST(ShopCsv, OddBytesNeverStallTheReadingOrGarbleTheRest) {
    // A megabyte of continuation bytes once kept the check from moving on.
    const DecodedCsv odd = decodeCsv(QByteArray(1 << 20, char(0x80)));
    EXPECT_EQ(odd.encoding, "UTF-8");

    // One bad byte in a UTF-8 file: the file stays UTF-8 and only its order is held back.
    std::string text = shopCsv(SHOP_COLUMNS, twoOrders());
    // 0xFF does not occur in UTF-8 at all. It replaces one letter of the second order's customer,
    // so the first order must stay readable.
    text.replace(text.find("Taro"), 4, "Ta\xFFo");
    const DecodedCsv decoded = decodeCsv(QByteArray::fromStdString(text));
    EXPECT_EQ(decoded.encoding, "UTF-8");
    const std::vector<ShopifyOrder> orders = groupShopifyOrders(parseShopifyCsv(decoded.text));
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].customer, "山田 花子");
    // The flag belongs to the order and not to the file, which lets the import hold back one order
    // and take the rest.
    EXPECT_FALSE(orders[0].unreadableText);
    EXPECT_TRUE(orders[1].unreadableText);

    // A Shift_JIS re-save with full-width digits reads as the owner typed it.
    std::vector<Cells> rows = twoOrders();
    // Full-width digits exist in Shift_JIS, so they survive the encoding and reach the parser as
    // full-width characters.
    rows[0]["Lineitem quantity"] = "２";
    rows[0]["Lineitem price"] = "￥３，５００";
    QStringEncoder cp932("cp932");
    const QByteArray sjis = cp932.encode(QString::fromStdString(shopCsv(SHOP_COLUMNS, rows)));
    const DecodedCsv japanese = decodeCsv(sjis);
    EXPECT_EQ(japanese.encoding, "Shift_JIS");
    expectTwoOrders(parseShopifyCsv(japanese.text));
}

TEST(ShopCsv, ReorderedColumnsAreFoundByTheShopsOwnNames) {
    // Three headers that end in "name" stand before "Name" itself. A search for part of a header
    // would take the item or the province for the order's name, so the whole header has to match.
    const std::vector<std::string> columns = {
        "Lineitem name", "Shipping Province Name", "Billing Name",   "Name",
        "Created at",    "Lineitem quantity",      "Lineitem price", "Financial Status"};
    const std::vector<ShopifyLine> lines =
        parseShopifyCsv(shopCsv(columns, {{{"Lineitem name", "Tee"},
                                           {"Shipping Province Name", "Tokyo"},
                                           {"Billing Name", "Hana"},
                                           {"Name", "#1046"},
                                           {"Created at", "2026-03-01"},
                                           {"Lineitem quantity", "1"},
                                           {"Lineitem price", "11800"},
                                           {"Financial Status", "paid"}}}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].orderName, "#1046");
    EXPECT_EQ(lines[0].itemName, "Tee");
    EXPECT_EQ(lines[0].customer, "Hana");
}

TEST_F(ShopImport, ImpossibleDatesAndOrdersWithoutMoneyAreListedWithEveryReason) {
    // These have the form of a date, but no calendar has the day. The result is nullopt, not a
    // neighbouring day such as 2 March for 30 February.
    for (const char* date : {"2026-13-45", "2026-02-30", "0000-00-00", "9999-99-99"})
        EXPECT_EQ(readShopDate(date), std::nullopt) << date;
    // 2028 is a leap year, so 29 February is accepted, and the slashes and the single-digit month
    // are brought into the usual form.
    EXPECT_EQ(readShopDate("2028/2/29 10:00"), "2028-02-29");

    const auto order = [](std::string name, std::string status, std::string date,
                          std::string currency) {
        return Cells{{"Name", name},
                     {"Financial Status", status},
                     {"Created at", date},
                     {"Currency", currency},
                     {"Lineitem quantity", "1"},
                     {"Lineitem name", "Tee"},
                     {"Lineitem price", "3500"}};
    };
    const ImportResult preview = previewShopifyImport(
        db, ordersOf(shopCsv(SHOP_COLUMNS, {order("#1", "voided", "2026-03-01", "JPY"),
                                            order("#2", "expired", "2026-02-30", "EUR"),
                                            order("#3", "refunded", "2026-03-01", "JPY"),
                                            order("#4", "paid", "2026-03-01", "JPY")})));
    // Only #4 is paid, dated and in yen.
    EXPECT_EQ(preview.orders, 1);
    ASSERT_EQ(preview.unstored.size(), 3u);
    EXPECT_EQ(preview.unstored[0].reason, "取り消し済み（voided）");
    // All the reasons are collected instead of stopping at the first: the status, then the date,
    // then the currency, joined by 、.
    EXPECT_EQ(preview.unstored[1].reason,
              "期限切れ（expired）、日付を読めません、通貨が円ではありません（EUR）");
    EXPECT_EQ(preview.unstored[2].reason, "返金済み");
    // Sets refunded orders apart from other unstored ones; the voided order does not carry the
    // flag.
    EXPECT_TRUE(preview.unstored[2].refunded);
    EXPECT_FALSE(preview.unstored[0].refunded);
}

TEST_F(ShopImport, AStopRequestEndsTheImportBetweenBatchesKeepingWhatWasStored) {
    std::string text = "Name,Created at,Lineitem sku,Lineitem quantity,Lineitem price\n";
    for (int i = 0; i < 1200; ++i)
        text += "#" + std::to_string(5000 + i) + ",2026-12-01,KOR-TEE-001,1,3500\n";
    const std::vector<ShopifyOrder> orders = ordersOf(text);
    int asked = 0;
    // The callback lets the import go on when first asked and stops it the second time. By then
    // one batch has been stored, which is the count expected below.
    const ImportResult result = importShopifyOrders(db, orders, {}, [&] { return ++asked == 2; });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.orders, int(IMPORT_BATCH));
    EXPECT_EQ(count("orders"), std::int64_t(IMPORT_BATCH));
    // Taking the file up again finishes it.
    const ImportResult rest = importShopifyOrders(db, orders);
    EXPECT_FALSE(rest.stopped);
    EXPECT_EQ(rest.orders, 1200 - int(IMPORT_BATCH));
    EXPECT_EQ(count("orders"), 1200);
}

// The record gate's table at the shop file's door: every bad value a shop row can carry is
// listed under 取り込めない注文 with why, and nothing of its order is stored. (The import sets
// the status, the channel and the dates' form itself; a discount is read as its size, as
// the shop writes it; a product name is cut to what the product form takes.)
TEST_F(ShopImport, EveryBadRowTheShopFileCouldCarryIsListedNotStored) {
    const std::string header =
        "Name,Id,Financial Status,Currency,Created at,Lineitem quantity,"
        "Lineitem name,Lineitem price,Shipping,Billing Name\n";
    // Counts the table's rows that were really tried, since the loop skips those that a shop file
    // cannot express.
    int listed = 0;
    for (const korvela::testing::BadRow& bad : korvela::testing::badRows()) {
        // A row that would be accepted as it stands. One cell is then replaced by the bad value,
        // so a refusal can be put down to that value alone.
        std::map<std::string, std::string> cells = {{"date", "2026-03-05 10:00:00 +0900"},
                                                    {"quantity", "1"},
                                                    {"price", "2800"},
                                                    {"shipping", "0"},
                                                    {"customer", "Hana"}};
        const Json& v = bad.value;
        // A JSON string is taken without its quotes; other values are written as JSON text, so -1
        // becomes "-1".
        const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
        // "2026/11/20" is how a shop writes a day, not a bad one.
        if (bad.table == "orders" && bad.column == "order_date" && v.is_string() &&
            !readShopDate(text))
            cells["date"] = text;
        else if (bad.table == "orders" && bad.column == "shipping_income")
            cells["shipping"] = text;
        else if (bad.table == "orders" && bad.column == "customer_name")
            cells["customer"] = text;
        else if (bad.table == "order_items" && bad.column == "quantity")
            cells["quantity"] = text;
        else if (bad.table == "order_items" && bad.column == "unit_price")
            cells["price"] = text;
        else
            continue;
        // The values go in unquoted, in the order of the header above. The same order number
        // serves for each case, which works because none of them may be stored.
        const std::string file = header + "#77,77,paid,JPY," + cells["date"] + "," +
                                 cells["quantity"] + ",Tee," + cells["price"] + "," +
                                 cells["shipping"] + "," + cells["customer"] + "\n";
        const ImportResult result = importShopifyOrders(db, ordersOf(file));
        ++listed;
        EXPECT_EQ(result.orders, 0) << bad.table << "." << bad.column << " " << text;
        // Exactly one entry: the order is listed once, whichever of its cells is bad.
        ASSERT_EQ(result.unstored.size(), 1u) << bad.table << "." << bad.column << " " << text;
        EXPECT_EQ(result.unstored[0].orderNumber, "#77");
        EXPECT_EQ(count("orders"), 0);
    }
    // If the table's names changed, the loop could skip every row and pass without a check; this
    // lower bound prevents that.
    EXPECT_GE(listed, 8);
}

}  // namespace
}  // namespace korvela::exports
