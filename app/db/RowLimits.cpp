/*
 * Checks one JSON row against fixed ranges for its table and words the first breach as a message.
 * The check walks a static list in order, reads each listed column the row holds as a double and
 * stops at the first value outside its range. Order lines then get a second check on quantity
 * times unit price. A value that gives no number passes, as does a row that is not an object.
 */
#include "RowLimits.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Numbers.h"

namespace korvela::db {

namespace {

struct Limited {
    std::string_view table;
    std::string_view column;
    std::string_view label;
    std::int64_t min;
    std::int64_t max;
};

constexpr std::int64_t Y = domain::MAX_YEN;
constexpr std::int64_t Q = domain::MAX_QUANTITY;

// Both ends are allowed and the ranges are symmetric, so negative values pass. A column missing
// from this list has no range check, and the list order decides which of several breaches is
// reported.
const std::vector<Limited> LIMITED = {
    {"products", "price", "販売価格", -Y, Y},
    {"products", "break_even_initial_cost", "開発・初期費用", -Y, Y},
    {"product_cost_items", "unit_amount", "原価項目の金額", -Y, Y},
    {"production_batches", "quantity", "ロットの数量", -Q, Q},
    {"batch_cost_items", "amount", "ロットのコスト", -Y, Y},
    {"orders", "shipping_income", "送料収入", -Y, Y},
    {"orders", "discount", "値引", -Y, Y},
    {"orders", "payment_fee", "決済手数料", -Y, Y},
    {"order_items", "quantity", "数量", -Q, Q},
    {"order_items", "unit_price", "単価", -Y, Y},
    {"expenses", "amount", "金額", -Y, Y},
    {"inventory_entries", "quantity", "数量", -Q, Q},
    {"draws", "amount", "金額", -Y, Y},
};

// The value as a number, or nothing for null and texts that are no number (the schema
// refuses or coerces those as before).
std::optional<double> numberOf(const Json& value) {
    if (value.is_number_integer()) return double(value.get<std::int64_t>());
    if (value.is_number_unsigned()) return double(value.get<std::uint64_t>());
    if (value.is_number_float()) return value.get<double>();
    if (value.is_string()) {
        // NaN marks a text that is no number and is skipped; a numeric text is held to the same
        // range as a number.
        const double d = domain::numericReading(value.get_ref<const std::string&>());
        if (!std::isnan(d)) return d;
    }
    return std::nullopt;
}

std::string shown(const Json& value) {
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (text.size() > 40) text = text.substr(0, 40) + "…";
    return text;
}

}  // namespace

std::optional<std::string> rowLimitProblem(std::string_view table, const Json& row) {
    if (!row.is_object()) return std::nullopt;
    for (const Limited& limit : LIMITED) {
        if (limit.table != table) continue;
        const auto it = row.find(std::string(limit.column));
        if (it == row.end()) continue;
        const std::optional<double> n = numberOf(*it);
        if (!n) continue;
        // Written so that NaN and infinities fail too.
        if (!(*n >= double(limit.min) && *n <= double(limit.max)))
            return std::string(limit.label) + "が範囲外です（" + shown(*it) + "）";
    }
    // Both factors can be in range while their product is not: quantity 2 at a unit price of
    // MAX_YEN gives twice MAX_YEN and is refused. The absolute value holds negative lines to the
    // same bound.
    if (table == "order_items") {
        const auto q = row.find("quantity");
        const auto p = row.find("unit_price");
        if (q != row.end() && p != row.end()) {
            const auto quantity = numberOf(*q), price = numberOf(*p);
            if (quantity && price && !(std::abs(*quantity * *price) <= double(domain::MAX_YEN)))
                return "明細の金額（数量×単価）が範囲外です";
        }
    }
    return std::nullopt;
}

}  // namespace korvela::db
