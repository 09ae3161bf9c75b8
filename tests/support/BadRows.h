#pragma once

#include <string>
#include <vector>

#include "Database.h"

namespace korvela::testing {

// A value no door may store: put into a sound row of `table` at `column` (for settings and
// shared settings, into the value of the row whose key is `column`), it is refused with a
// text that holds `message`, and nothing is written. Every door is fed this one table.
struct BadRow {
    std::string table;
    std::string column;
    Json value;
    std::string message;
};

inline const std::vector<BadRow>& badRows() {
    static const std::vector<BadRow> rows = [] {
        std::vector<BadRow> r;
        for (const char* day : {"2026-02-30", "0000-01-01", "text", "2026/11/20", ""})
            r.push_back({"orders", "order_date", day,
                         "注文日が暦にある日付ではありません（" + std::string(day) + "）"});
        for (const char* day : {"2026-02-30", "2026-13-01"})
            r.push_back({"expenses", "expense_date", day,
                         "経費の日付が暦にある日付ではありません（" + std::string(day) + "）"});
        r.push_back({"orders", "order_date", nullptr, "注文日がありません"});
        r.push_back({"orders", "order_date", 20261120, "注文日が暦にある日付ではありません"});
        r.push_back({"orders", "discount", -500, "値引が範囲外です（-500）"});
        r.push_back({"orders", "shipping_income", -1, "送料収入が範囲外です（-1）"});
        r.push_back({"orders", "payment_fee", "120", "決済手数料が整数ではありません（120）"});
        r.push_back(
            {"orders", "status", "shipped", "ステータスが選べる値ではありません（shipped）"});
        r.push_back(
            {"orders", "channel", "Amazon", "販売チャネルが選べる値ではありません（Amazon）"});
        r.push_back({"orders", "customer_name", std::string(5000, 'a'),
                     "顧客名が120文字を超えています（5000文字）"});
        r.push_back({"order_items", "quantity", 0, "数量が範囲外です（0）"});
        r.push_back({"order_items", "quantity", 1.5, "数量が整数ではありません（1.5）"});
        r.push_back({"order_items", "unit_price", -1, "単価が範囲外です（-1）"});
        r.push_back(
            {"order_items", "unit_price", 1'000'000'000'000, "単価が範囲外です（1000000000000）"});
        r.push_back({"expenses", "amount", 0, "金額が範囲外です（0）"});
        r.push_back({"expenses", "amount", -100, "金額が範囲外です（-100）"});
        r.push_back({"expenses", "amount", 1234.5, "金額が整数ではありません（1234.5）"});
        r.push_back({"expenses", "amount", true, "金額が整数ではありません（true）"});
        r.push_back({"expenses", "amount", Json::object(), "金額が整数ではありません（{}）"});
        r.push_back({"expenses", "amount", "3300", "金額が整数ではありません（3300）"});
        r.push_back({"expenses", "payee", std::string(121, 'x'),
                     "支払先が120文字を超えています（121文字）"});
        r.push_back({"products", "price", -1, "販売価格が範囲外です（-1）"});
        r.push_back({"products", "price", "4400", "販売価格が整数ではありません（4400）"});
        r.push_back({"products", "name", "", "商品名が空です"});
        r.push_back({"products", "name", nullptr, "商品名がありません"});
        std::string long5000;
        for (int i = 0; i < 5000; ++i) long5000 += "あ";
        r.push_back({"products", "name", long5000, "商品名が120文字を超えています（5000文字）"});
        r.push_back({"products", "cost_method", "magic",
                     "原価の計算方法が選べる値ではありません（magic）"});
        r.push_back({"inventory_entries", "type", "lost", "種類が選べる値ではありません（lost）"});
        r.push_back({"inventory_entries", "quantity", 10'000'000, "数量が範囲外です（10000000）"});
        r.push_back({"draws", "amount", 100'000'000'000, "金額が範囲外です（100000000000）"});
        r.push_back({"draws", "draw_date", "2026-04-31",
                     "ねん出の日付が暦にある日付ではありません（2026-04-31）"});
        r.push_back({"settings", "themeMode", "evil", "テーマが選べる値ではありません（evil）"});
        r.push_back({"settings", "backupSchedule", "hourly",
                     "自動バックアップが選べる値ではありません（hourly）"});
        r.push_back({"shared_settings", "books_closed_through", "2026-02-30",
                     "締め日が暦にある日付ではありません（2026-02-30）"});
        return r;
    }();
    return rows;
}

// Puts the bad value into `row` of its table (a row of a keyed table only where its key is
// the case's). True when the row took it.
inline bool putBadValue(const BadRow& bad, Json& row) {
    if (bad.table == "settings" || bad.table == "shared_settings") {
        if (row.value("key", Json()) != bad.column) return false;
        row["value"] = bad.value;
        return true;
    }
    row[bad.column] = bad.value;
    return true;
}

}  // namespace korvela::testing
