/*
 * Loads orders with their lines, lists the rows of the sales view, numbers new orders and writes
 * orders. Saving a whole order runs requireSoundOrder first, then a write transaction in which
 * requireOpen checks the days against the closed books, and last one batch of statements for the
 * order and its lines. An edit replaces all the lines instead of matching old ones to new. Numbers
 * are worked out from the texts already stored, inside the transaction that inserts the order.
 * Reads fetch orders and lines with one query each and join them in memory.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "ClosedBooks.h"
#include "Coerce.h"
#include "Database.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "RowMapping.h"
#include "SaleLines.h"
#include "StoredText.h"

namespace korvela::db {

namespace {

template <typename Fields>
Order orderFrom(Fields f) {
    Order o;
    o.id = toInteger(f("id"));
    o.orderNumber = toText(f("order_number"));
    o.orderDate = toText(f("order_date"));
    // An unknown text reads as Paid. saleLineFrom has the same fallback, so an order shows one
    // status in both lists; change them together.
    o.status = orderStatusFromText(toText(f("status"))).value_or(OrderStatus::Paid);
    o.channel = toText(f("channel"));
    o.paymentMethod = toText(f("payment_method"));
    o.customerName = toText(f("customer_name"));
    o.shippingIncome = toInteger(f("shipping_income"));
    o.discount = toInteger(f("discount"));
    o.paymentFee = toInteger(f("payment_fee"));
    o.memo = toText(f("memo"));
    o.createdAt = toText(f("created_at"));
    o.updatedAt = toText(f("updated_at"));
    return o;
}

// Filled by position, so the values must stand in the order of OrderItem's fields. Most of them
// are integers, and a swapped pair would still compile.
template <typename Fields>
OrderItem itemFrom(Fields f) {
    return {toInteger(f("id")),   toInteger(f("order_id")), toInteger(f("product_id")),
            toText(f("variant")), toInteger(f("quantity")), toInteger(f("unit_price"))};
}

// Reads the column names of the sales view, which differ from those of the orders table: date for
// order_date, order_discount for discount.
template <typename Fields>
SaleLine saleLineFrom(Fields f) {
    SaleLine s;
    s.id = toInteger(f("id"));
    s.orderId = toInteger(f("order_id"));
    s.orderNumber = toText(f("order_number"));
    s.date = toText(f("date"));
    s.productId = toInteger(f("product_id"));
    s.quantity = toInteger(f("quantity"));
    s.unitPrice = toInteger(f("unit_price"));
    s.lineSubtotal = toInteger(f("line_subtotal"));
    s.orderDiscount = toInteger(f("order_discount"));
    s.shippingIncome = toInteger(f("shipping_income"));
    s.paymentFee = toInteger(f("payment_fee"));
    s.channel = toText(f("channel"));
    s.paymentMethod = toText(f("payment_method"));
    s.customerName = toText(f("customer_name"));
    s.status = orderStatusFromText(toText(f("status"))).value_or(OrderStatus::Paid);
    s.memo = toText(f("memo"));
    return s;
}

// Only collects the inserts; the caller runs them. They go behind the statements already there, so
// the order's row is written before the lines that refer to it. Each call draws new ids for the
// lines.
void appendLines(std::vector<SqlStatement>& statements, Db& db, RecordId orderId,
                 const std::vector<OrderItemInput>& items, const std::string& now) {
    for (const OrderItemInput& item : items) {
        statements.push_back(
            {"INSERT INTO order_items (id, order_id, product_id, variant, quantity, unit_price, "
             "created_at,"
             " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             Json::array({db.newRecordId(), orderId, item.productId, item.variant, item.quantity,
                          item.unitPrice, now, now})});
    }
}

// The order and its lines as the record gate judges them, before anything is written.
void requireSoundOrder(const OrderInput& in) {
    const std::string where = recordTableLabel("orders") + " " + in.orderNumber;
    requireSoundRecord("orders",
                       {{"order_number", in.orderNumber},
                        {"order_date", in.orderDate},
                        {"channel", in.channel},
                        {"payment_method", in.paymentMethod},
                        {"customer_name", in.customerName},
                        {"shipping_income", in.shippingIncome},
                        {"discount", in.discount},
                        {"payment_fee", in.paymentFee},
                        {"memo", in.memo}},
                       where);
    for (std::size_t i = 0; i < in.items.size(); ++i) {
        const OrderItemInput& item = in.items[i];
        requireSoundRecord("order_items",
                           {{"product_id", item.productId},
                            {"variant", item.variant},
                            {"quantity", item.quantity},
                            {"unit_price", item.unitPrice}},
                           where + " の明細" + std::to_string(i + 1));
    }
}

// Ten values in the column order that insertOrder and rewriteOrder both rely on; a new one needs
// its column at the same place in both statements. The shop's id and name are left out, so an edit
// keeps what the import stored.
Json orderValues(const OrderInput& in) {
    return Json::array({in.orderNumber, in.orderDate, std::string(storedText(in.status)),
                        in.channel, in.paymentMethod, in.customerName, in.shippingIncome,
                        in.discount, in.paymentFee, in.memo});
}

}  // namespace

// The columns orderFrom and itemFrom read, for every read of orders and their lines.
constexpr char ORDER_SELECT[] =
    "SELECT id, order_number, order_date, status, channel, payment_method,"
    " customer_name, shipping_income, discount, payment_fee, memo, created_at,"
    " updated_at FROM orders";
constexpr char ITEM_SELECT[] =
    "SELECT id, order_id, product_id, variant, quantity, unit_price FROM order_items";

std::vector<Order> listOrders(Db& db) {
    std::vector<Order> orders;
    // Room for the orders of a session: a save then adds one without moving every order
    // into a block twice the size.
    orders.reserve(rowCount(db, "SELECT count(*) AS n FROM orders") + ORDERS_HEADROOM);
    forEachRow(db, std::string(ORDER_SELECT) + " ORDER BY order_date DESC, id DESC",
               [&](auto f) { orders.push_back(orderFrom(f)); });

    std::vector<OrderItem> lines;
    lines.reserve(rowCount(db, "SELECT count(*) AS n FROM order_items"));
    forEachRow(db, std::string(ITEM_SELECT) + " ORDER BY order_id, id",
               [&](auto f) { lines.push_back(itemFrom(f)); });
    // The lines come grouped by order. Each order's lines are allocated in the orders' own
    // order (newest first), so that a loop over the orders reads them from ascending
    // addresses instead of jumping across the heap.
    std::unordered_map<RecordId, std::pair<std::size_t, std::size_t>> ranges;
    ranges.reserve(orders.size());
    // Cuts the sorted lines into half-open index ranges. Lines of the orders 5, 5, 8 give 5 the
    // range [0, 2) and 8 the range [2, 3). This depends on the query's ORDER BY order_id: were an
    // order's lines scattered, emplace would keep only its first run.
    for (std::size_t begin = 0; begin < lines.size();) {
        std::size_t end = begin + 1;
        while (end < lines.size() && lines[end].orderId == lines[begin].orderId) ++end;
        ranges.emplace(lines[begin].orderId, std::make_pair(begin, end));
        begin = end;
    }
    for (Order& order : orders) {
        const auto it = ranges.find(order.id);
        // An order without lines keeps its empty list.
        if (it == ranges.end()) continue;
        const auto [begin, end] = it->second;
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(begin);
        // Moves the lines out of the shared vector, so their texts are not copied; lines must not
        // be read for this range afterwards.
        order.items.assign(
            std::make_move_iterator(first),
            std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return orders;
}

// The result is sorted newest first, not in the order of ids. An id given twice yields one order,
// and an id that matches none is left out.
std::vector<Order> ordersWithIds(Db& db, const std::vector<RecordId>& ids) {
    std::vector<Order> orders;
    // The list of marks starts with one "?", so an empty list of ids would leave a mark without a
    // value.
    if (ids.empty()) return orders;
    const Json params(ids);
    std::string marks = "?";
    for (std::size_t i = 1; i < ids.size(); ++i) marks += ", ?";
    forEachRow(db,
               std::string(ORDER_SELECT) + " WHERE id IN (" + marks +
                   ") ORDER BY order_date DESC, id DESC",
               params, [&](auto f) { orders.push_back(orderFrom(f)); });
    // Holds pointers into orders, which is sound only because the vector no longer grows after the
    // first query has filled it.
    std::unordered_map<RecordId, Order*> byId;
    for (Order& order : orders) byId.emplace(order.id, &order);
    forEachRow(
        db, std::string(ITEM_SELECT) + " WHERE order_id IN (" + marks + ") ORDER BY order_id, id",
        params, [&](auto f) {
            OrderItem item = itemFrom(f);
            if (const auto it = byId.find(item.orderId); it != byId.end())
                it->second->items.push_back(std::move(item));
        });
    return orders;
}

namespace {

// Counts on the text itself, so a number of any length works and leading zeros keep their width:
// "199" gives "200", "0099" gives "0100", and "999" grows to "1000".
std::string digitsPlusOne(std::string digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    return "1" + digits;
}

bool orderNumberTaken(Db& db, const std::string& number) {
    return !db.select("SELECT 1 FROM orders WHERE order_number = ?", Json::array({number})).empty();
}

}  // namespace

namespace {

// The largest number met so far: the first run of digits of each order number, without its
// leading zeros, compared as a whole number however long.
class LargestNumber {
public:
    // Only the first run of digits counts: "#0012" is seen as 12 and "A7-30" as 7. A text without
    // digits is skipped, and one of zeros alone leaves an empty value that cannot beat anything.
    void see(std::string_view number) {
        std::size_t start = 0;
        while (start < number.size() && !isDigit(number[start])) ++start;
        if (start == number.size()) return;
        std::size_t end = start;
        while (end < number.size() && isDigit(number[end])) ++end;
        while (start < end && number[start] == '0') ++start;
        const std::string_view value = number.substr(start, end - start);
        // With the leading zeros gone, a longer value is the larger one, and values of equal
        // length sort as text just as they do as numbers: "100" beats "99" by length, "57" beats
        // "49" by text.
        if (value.size() > m_largest.size() ||
            (value.size() == m_largest.size() && value > std::string_view(m_largest)))
            m_largest.assign(value);
    }
    // The number after it, "1" when none was met.
    std::string next() const { return digitsPlusOne(m_largest.empty() ? "0" : m_largest); }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    std::string m_largest;
};

}  // namespace

// "#9" and "#0012" give "#13": the padding of earlier numbers is not carried over. An empty list
// gives "#1".
std::string nextOrderNumberAfter(const std::vector<std::string>& orderNumbers) {
    LargestNumber largest;
    for (const std::string& number : orderNumbers) largest.see(number);
    return "#" + largest.next();
}

// The result holds only as long as no other order is written, so take it inside the write
// transaction that uses it, as createOrderWithNextNumber does.
std::string nextOrderNumber(Db& db) {
    // Once the shop import has been used, the shop numbers its orders itself: orders
    // entered in the app take a series of their own, so the two never meet on one number.
    const bool shopNumbers =
        !db.select("SELECT 1 FROM orders WHERE shop_order_name IS NOT NULL LIMIT 1").empty();
    // Read as they come, not kept: a save reads every number of the books.
    LargestNumber largest;
    forEachRow(db,
               shopNumbers ? "SELECT order_number FROM orders WHERE order_number LIKE 'M-%'"
                           : "SELECT order_number FROM orders",
               [&](auto f) {
                   const auto cell = f("order_number");
                   // A text cell is read in place, without building a string for each order. Other
                   // kinds of cell, and rows that do not come as cells, take the slower way
                   // through toText.
                   if constexpr (std::is_same_v<std::decay_t<decltype(cell)>, host::Cell>) {
                       if (cell.kind == host::Cell::Kind::Text) return largest.see(cell.text);
                   }
                   largest.see(toText(cell));
               });
    if (!shopNumbers) return "#" + largest.next();
    std::string digits = largest.next();
    // Pads to at least four digits: "7" becomes "0007", while "12345" stays as it is.
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return MANUAL_SERIES + digits;
}

namespace {

RecordId insertOrder(Db& db, const OrderInput& in) {
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    // The values follow the fifteen columns of the statement below: the id, the ten of
    // orderValues, the shop's id and name, and the two times.
    Json values = Json::array({id});
    for (Json& v : orderValues(in)) values.push_back(std::move(v));
    // An empty shop id or name is stored as NULL. nextOrderNumber takes a shop_order_name that is
    // not null as a sign that the shop import has been used, so an empty text here would switch
    // the numbering over.
    const auto orNull = [](const std::string& text) { return text.empty() ? Json() : Json(text); };
    values.push_back(orNull(in.shopOrderId));
    values.push_back(orNull(in.shopOrderName));
    values.push_back(now);
    values.push_back(now);
    // The order and its lines together, so a failing line leaves no order without lines.
    std::vector<SqlStatement> statements{
        {"INSERT INTO orders (id, order_number, order_date, status, channel, payment_method, "
         "customer_name, shipping_income, discount, payment_fee, memo, shop_order_id,"
         " shop_order_name, created_at, updated_at)"
         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         values}};
    appendLines(statements, db, id, in.items, now);
    db.execInTransaction(statements);
    return id;
}

}  // namespace

// Takes the order number as given. The gate runs before the transaction opens, so a refused order
// does not start a write.
RecordId createOrder(Db& db, const OrderInput& in) {
    requireSoundOrder(in);
    return db.writeTransaction([&] {
        requireOpen(db, {in.orderDate});
        return insertOrder(db, in);
    });
}

// Takes the order by value because it fills in the number. Choosing the number and inserting the
// order share one transaction, so no other writer can take the number in between. createOrder
// opens its own inside this one, which relies on writeTransaction allowing nesting.
CreatedOrder createOrderWithNextNumber(Db& db, OrderInput in) {
    return db.writeTransaction([&] {
        in.orderNumber = nextOrderNumber(db);
        // "#0012" and "#12" are different texts: a number that is still taken steps on.
        const std::size_t prefix = in.orderNumber.starts_with(MANUAL_SERIES) ? 2 : 1;
        // Steps only the digits behind the prefix: a taken "#12" becomes "#13" and is looked up
        // again. The prefix length above has to match the length of MANUAL_SERIES.
        while (orderNumberTaken(db, in.orderNumber))
            in.orderNumber =
                in.orderNumber.substr(0, prefix) + digitsPlusOne(in.orderNumber.substr(prefix));
        return CreatedOrder{createOrder(db, in), in.orderNumber};
    });
}

// Changes the status, discount and memo only. The date stays, so the stored day is the one day to
// check, and the lines keep their ids.
void updateShopOrderState(Db& db, RecordId id, OrderStatus status, Yen discount,
                          const std::string& memo) {
    requireSoundRecord("orders", {{"discount", discount}, {"memo", memo}},
                       recordTableLabel("orders"));
    db.writeTransaction([&] {
        requireOpen(db, {storedDay(db, "orders", id)});
        db.exec("UPDATE orders SET status = ?, discount = ?, memo = ?, updated_at = ? WHERE id = ?",
                Json::array({std::string(storedText(status)), discount, memo, db.nowIso(), id}));
    });
}

// Recognises earlier imports by their channel, payment method and memo, and takes their order
// number as the shop's name for them. Once such rows are marked, nextOrderNumber switches to the
// app's own series. Running it again is harmless: a filled shop_order_name takes a row out of the
// condition.
void markEarlierShopImports(Db& db) {
    db.exec(
        "UPDATE orders SET shop_order_name = order_number WHERE shop_order_name IS NULL"
        " AND shop_order_id IS NULL AND channel = 'Shopify' AND payment_method = 'Shopify Payments'"
        " AND memo LIKE 'Shopify CSVから取り込み%'");
}

namespace {

// The DELETE has to stand before the inserts that appendLines adds, or it would remove the new
// lines too. Every line gets a new id and a new created_at, even one that did not change, so
// nothing should hold on to a line's id across an edit.
void rewriteOrder(Db& db, RecordId id, const OrderInput& in) {
    const std::string now = db.nowIso();
    Json values = orderValues(in);
    values.push_back(now);
    values.push_back(id);
    std::vector<SqlStatement> statements{
        {"UPDATE orders SET order_number = ?, order_date = ?, status = ?, channel = ?, "
         "payment_method = ?,"
         " customer_name = ?, shipping_income = ?, discount = ?, payment_fee = ?, memo = ?, "
         "updated_at = ?"
         " WHERE id = ?",
         values},
        {"DELETE FROM order_items WHERE order_id = ?", Json::array({id})}};
    appendLines(statements, db, id, in.items, now);
    // One batch, so a line that fails to insert does not leave the order stripped of its old
    // lines.
    db.execInTransaction(statements);
}

}  // namespace

void updateOrder(Db& db, RecordId id, const OrderInput& in) {
    requireSoundOrder(in);
    db.writeTransaction([&] {
        // Checks the day the order has now and the day it is to get, so an edit can neither take
        // an order out of a closed period nor put one into it.
        requireOpen(db, {storedDay(db, "orders", id), in.orderDate});
        rewriteOrder(db, id, in);
    });
}

void deleteOrder(Db& db, RecordId id) {
    db.writeTransaction([&] {
        // Reads the day from the stored row, which is gone after the delete.
        requireOpen(db, {storedDay(db, "orders", id)});
        db.exec("DELETE FROM orders WHERE id = ?", Json::array({id}));
    });
}

std::vector<SaleLine> listSaleLines(Db& db) {
    std::vector<SaleLine> lines;
    lines.reserve(rowCount(db, "SELECT count(*) AS n FROM sales"));
    forEachRow(db,
               "SELECT id, order_id, order_number, date, product_id, quantity, unit_price,"
               " line_subtotal, order_discount, shipping_income, payment_fee, channel,"
               " payment_method, customer_name, status, memo FROM sales"
               " ORDER BY date DESC, id DESC",
               [&](auto f) { lines.push_back(saleLineFrom(f)); });
    return lines;
}

// Works from orders already in memory, without a query, and sets no limit on the dates. The orders
// need their items filled in, as listOrders and ordersWithIds return them.
std::vector<SaleLine> saleLinesOf(const std::vector<Order>& orders) {
    return domain::saleLinesIn(orders, domain::ALL_DATES);
}

}  // namespace korvela::db
