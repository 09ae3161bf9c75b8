/*
 * Tests both directions of CSV: writing sales, expenses and products, and parsing text into
 * records. Written output is compared as a whole string, so column order, header names, quoting
 * and the missing line break at the end are all fixed by it. The last test joins the two halves by
 * parsing what was written.
 */
#include <gtest/gtest.h>

#include "Csv.h"

namespace korvela::exports {
namespace {

using Records = std::vector<std::vector<std::string>>;

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    // A comma, a quote or either line-break character forces quotes, and inner quotes are doubled.
    // An absent value is written as an empty field.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, ""},
        {"abc", "abc"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"日本語 ¥1", "日本語 ¥1"},
    };
    for (const auto& [value, written] : cases)
        EXPECT_EQ(csvField(value ? std::optional<std::string_view>(*value) : std::nullopt),
                  written);
}

// Text a spreadsheet would take for a formula opens as text; numbers stay numbers.
TEST(Csv, TextThatLooksLikeAFormulaOpensAsText) {
    // Each text field begins with a character that can start a formula, and an apostrophe is put
    // before it. The rule goes by field type: the text -割引 is changed, the numbers -500 and -20
    // are not. Quoting comes after it, so the apostrophe stands inside the quotes.
    ProductCsvRow row{"=1+1", "+81", "-割引", "@SUM(A1)", "\tM", "\rL", -500, -20,
                      "=HYPERLINK(\"http://x\",\"x\")"};
    EXPECT_EQ(productsToCsv({row}),
              "商品ID,SKU,商品名,カテゴリー,サイズ,カラー,販売価格,1個あたり原価,メモ\n"
              "'=1+1,'+81,'-割引,'@SUM(A1),'\tM,\"'\rL\",-500,-20,"
              "\"'=HYPERLINK(\"\"http://x\"\",\"\"x\"\")\"");
    SaleLine line;
    line.date = "2026-03-05";
    line.orderNumber = "#1";
    line.customerName = "=cmd|' /C calc'!A0";
    line.paymentFee = -20;
    EXPECT_NE(salesToCsv({line}).find(",-20,"), std::string::npos);
    EXPECT_NE(salesToCsv({line}).find(",'=cmd|' /C calc'!A0,"), std::string::npos);
}

TEST(Csv, SalesExpensesAndProductsAreWrittenWhole) {
    SaleLine line;
    line.date = "2026-03-05";
    line.orderNumber = "#1001";
    // Fifteen digits must come out in full, without an exponent or rounding.
    line.productId = 123456789012345;
    line.quantity = 2;
    line.unitPrice = 3500;
    line.lineSubtotal = 7000;
    line.orderDiscount = 500;
    line.shippingIncome = 800;
    line.paymentFee = -20;
    line.channel = "イベント";
    line.paymentMethod = "現金";
    line.customerName = "山田, 花子";
    line.status = OrderStatus::Pending;
    line.memo = "「限定」\"版\"";
    // The copy differs only in number, state and the two emptied texts, which shows that empty
    // fields keep their place between the commas.
    SaleLine second = line;
    second.orderNumber = "#1002";
    second.status = OrderStatus::Refunded;
    second.memo = "";
    second.customerName = "";
    EXPECT_EQ(salesToCsv({line, second}),
              "日付,注文番号,商品ID,数量,単価,明細小計,注文値引,送料収入,決済手数料,"
              "販売チャネル,支払方法,顧客名,ステータス,メモ\n"
              "2026-03-05,#1001,123456789012345,2,3500,7000,500,800,-20,イベント,現金,"
              "\"山田, 花子\",pending,\"「限定」\"\"版\"\"\"\n"
              "2026-03-05,#1002,123456789012345,2,3500,7000,500,800,-20,イベント,現金,,"
              "refunded,");
    // No sales still give the header row, again without a line break at the end.
    EXPECT_EQ(salesToCsv({}),
              "日付,注文番号,商品ID,数量,単価,明細小計,注文値引,送料収入,決済手数料,"
              "販売チャネル,支払方法,顧客名,ステータス,メモ");

    Expense rent;
    rent.expenseDate = "2026-03-01";
    rent.amount = 50000;
    rent.categoryName = "家賃";
    rent.categoryKind = CategoryKind::Fixed;
    rent.payee = "大家";
    rent.paymentMethod = "振込";
    // A common expense is written as 1 with its method, and it has no product, so that column is
    // empty.
    rent.isCommon = true;
    rent.allocationMethod = AllocationMethod::Revenue;
    rent.memo = "3月分\n共益費込み";
    // Everything not set here shows the defaults: empty texts, 0 for common and none as the
    // method.
    Expense loose;
    loose.expenseDate = "2026-03-02";
    loose.amount = 1200;
    loose.productId = 42;
    EXPECT_EQ(expensesToCsv({expenseCsvRow(rent), expenseCsvRow(loose)}),
              "日付,金額,カテゴリー,固定/変動,支払先,支払方法,関連商品ID,共通経費,按分方法,メモ\n"
              "2026-03-01,50000,家賃,fixed,大家,振込,,1,revenue,\"3月分\n共益費込み\"\n"
              "2026-03-02,1200,,,,,42,0,none,");

    EXPECT_EQ(productsToCsv({{"KOR-TEE-001", "tee-bk-m", "Tシャツ, 黒", "アパレル", "M", "黒", 3500,
                              1234, ""}}),
              "商品ID,SKU,商品名,カテゴリー,サイズ,カラー,販売価格,1個あたり原価,メモ\n"
              "KOR-TEE-001,tee-bk-m,\"Tシャツ, 黒\",アパレル,M,黒,3500,1234,");
}

TEST(Csv, ParsingKeepsQuotedContentAndDropsBlankLines) {
    // A lone carriage return ends a record like the other line breaks do. A line holding nothing
    // but commas counts as blank, but a trailing comma after content adds an empty field. Quotes
    // may open in the middle of a field, spaces are kept, and a quote left open runs to the end of
    // the text.
    const std::vector<std::pair<std::string, Records>> cases = {
        {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a\r\rb", {{"a"}, {"b"}}},
        {"\"x,y\",\"he said \"\"no\"\"\"", {{"x,y", "he said \"no\""}}},
        {"\"line\r\nbreak\",z", {{"line\r\nbreak", "z"}}},
        {"a,b\n\n,\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"ab\"c,d\"e,f", {{"abc,de", "f"}}},
        {" a , b ", {{" a ", " b "}}},
        {"a,", {{"a", ""}}},
        {"", {}},
        {"\"open", {{"open"}}},
    };
    for (const auto& [text, records] : cases) EXPECT_EQ(parseCsv(text), records) << text;
}

TEST(Csv, WhatIsWrittenReadsBack) {
    // The name holds a quote, a comma and a line break, and the memo ends in a carriage return,
    // which would be read as the end of the record if it were not quoted.
    ProductCsvRow row{"P-1", "s", "a \"b\", c\nd", "", "", "", 1, 2, "memo\r"};
    const Records records = parseCsv(productsToCsv({row}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1],
              (std::vector<std::string>{"P-1", "s", "a \"b\", c\nd", "", "", "", "1", "2", "memo\r"}));
}

}  // namespace
}  // namespace korvela::exports
