#include <charconv>
#include <cmath>
#include <unordered_map>

#include "Coerce.h"
#include "Database.h"
#include "Repositories.h"
#include "RowMapping.h"
#include "StoredText.h"

namespace korvela::db {

namespace {

Order orderFromRow(const Json& row) {
    Order o;
    o.id = toInteger(col(row, "id"));
    o.orderNumber = toText(col(row, "order_number"));
    o.orderDate = toText(col(row, "order_date"));
    o.status = orderStatusFromText(toText(col(row, "status"))).value_or(OrderStatus::Paid);
    o.channel = toText(col(row, "channel"));
    o.paymentMethod = toText(col(row, "payment_method"));
    o.customerName = toText(col(row, "customer_name"));
    o.shippingIncome = toInteger(col(row, "shipping_income"));
    o.discount = toInteger(col(row, "discount"));
    o.paymentFee = toInteger(col(row, "payment_fee"));
    o.memo = toText(col(row, "memo"));
    o.createdAt = toText(col(row, "created_at"));
    o.updatedAt = toText(col(row, "updated_at"));
    return o;
}

OrderItem itemFromRow(const Json& row) {
    return {toInteger(col(row, "id")),         toInteger(col(row, "order_id")),
            toInteger(col(row, "product_id")), toText(col(row, "variant")),
            toInteger(col(row, "quantity")),   toInteger(col(row, "unit_price"))};
}

SaleLine saleLineFromRow(const Json& row) {
    SaleLine s;
    s.id = toInteger(col(row, "id"));
    s.orderId = toInteger(col(row, "order_id"));
    s.orderNumber = toText(col(row, "order_number"));
    s.date = toText(col(row, "date"));
    s.productId = toInteger(col(row, "product_id"));
    s.quantity = toInteger(col(row, "quantity"));
    s.unitPrice = toInteger(col(row, "unit_price"));
    s.lineSubtotal = toInteger(col(row, "line_subtotal"));
    s.orderDiscount = toInteger(col(row, "order_discount"));
    s.shippingIncome = toInteger(col(row, "shipping_income"));
    s.paymentFee = toInteger(col(row, "payment_fee"));
    s.channel = toText(col(row, "channel"));
    s.paymentMethod = toText(col(row, "payment_method"));
    s.customerName = toText(col(row, "customer_name"));
    s.status = orderStatusFromText(toText(col(row, "status"))).value_or(OrderStatus::Paid);
    s.memo = toText(col(row, "memo"));
    return s;
}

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

Json orderValues(const OrderInput& in) {
    return Json::array({in.orderNumber, in.orderDate, std::string(storedText(in.status)),
                        in.channel, in.paymentMethod, in.customerName, in.shippingIncome,
                        in.discount, in.paymentFee, in.memo});
}

}  // namespace

std::vector<Order> listOrders(Db& db) {
    std::vector<Order> orders;
    const Json orderRows = db.select("SELECT * FROM orders ORDER BY order_date DESC, id DESC");
    orders.reserve(orderRows.size());
    for (const Json& row : orderRows) orders.push_back(orderFromRow(row));

    std::unordered_map<RecordId, std::vector<OrderItem>> byOrder;
    for (const Json& row :
         db.select("SELECT id, order_id, product_id, variant, quantity, unit_price"
                   " FROM order_items ORDER BY order_id, id")) {
        OrderItem item = itemFromRow(row);
        byOrder[item.orderId].push_back(std::move(item));
    }
    for (Order& order : orders) {
        if (auto it = byOrder.find(order.id); it != byOrder.end())
            order.items = std::move(it->second);
    }
    return orders;
}

std::string nextOrderNumberAfter(const std::vector<std::string>& orderNumbers) {
    double largest = 0;
    for (const std::string& number : orderNumbers) {
        const auto start = number.find_first_of("0123456789");
        if (start == std::string::npos) continue;
        auto end = number.find_first_not_of("0123456789", start);
        if (end == std::string::npos) end = number.size();
        double value = 0;
        std::from_chars(number.data() + start, number.data() + end, value);
        if (value > largest) largest = value;
    }
    return "#" + numberText(largest + 1);
}

std::string nextOrderNumber(Db& db) {
    std::vector<std::string> numbers;
    for (const Json& row : db.select("SELECT order_number FROM orders"))
        numbers.push_back(toText(col(row, "order_number")));
    return nextOrderNumberAfter(numbers);
}

RecordId createOrder(Db& db, const OrderInput& in) {
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    Json values = Json::array({id});
    for (Json& v : orderValues(in)) values.push_back(std::move(v));
    values.push_back(now);
    values.push_back(now);
    // The order and its lines together, so a failing line leaves no order without lines.
    std::vector<SqlStatement> statements{
        {"INSERT INTO orders (id, order_number, order_date, status, channel, payment_method, "
         "customer_name,"
         " shipping_income, discount, payment_fee, memo, created_at, updated_at)"
         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         values}};
    appendLines(statements, db, id, in.items, now);
    db.execInTransaction(statements);
    return id;
}

CreatedOrder createOrderWithNextNumber(Db& db, OrderInput in) {
    return db.writeTransaction([&] {
        in.orderNumber = nextOrderNumber(db);
        return CreatedOrder{createOrder(db, in), in.orderNumber};
    });
}

void updateOrder(Db& db, RecordId id, const OrderInput& in) {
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
    db.execInTransaction(statements);
}

void deleteOrder(Db& db, RecordId id) {
    db.exec("DELETE FROM orders WHERE id = ?", Json::array({id}));
}

std::vector<SaleLine> listSaleLines(Db& db) {
    std::vector<SaleLine> lines;
    const Json rows = db.select("SELECT * FROM sales ORDER BY date DESC, id DESC");
    lines.reserve(rows.size());
    for (const Json& row : rows) lines.push_back(saleLineFromRow(row));
    return lines;
}

}  // namespace korvela::db
