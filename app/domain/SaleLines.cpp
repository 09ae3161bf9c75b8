/*
 * Flattens orders into sale lines without storing them anywhere: orders are walked in their given
 * order, one day's lines at a time, and a range query copies out the lines it wants. The walk
 * relies on orders of one date standing next to each other.
 */
#include "SaleLines.h"

#include <algorithm>

namespace korvela::domain {

SaleLine saleLineOf(const Order& order, const OrderItem& item) {
    return {item.id,
            order.id,
            order.orderNumber,
            order.orderDate,
            item.productId,
            item.quantity,
            item.unitPrice,
            item.quantity * item.unitPrice,
            order.discount,
            order.shippingIncome,
            order.paymentFee,
            order.channel,
            order.paymentMethod,
            order.customerName,
            order.status,
            order.memo};
}

void forEachSaleLine(const std::vector<Order>& orders,
                     const std::function<bool(const Order&, const OrderItem&)>& visit) {
    // The orders of one day, their lines by id: the view's order within a day.
    std::vector<std::pair<const Order*, const OrderItem*>> day;
    // Each round takes the run of orders sharing one date and resumes at the first order of
    // another date. The inner loop accepts at least order i itself, so the walk moves on even when
    // an order has no lines.
    for (std::size_t i = 0; i < orders.size();) {
        std::size_t j = i;
        day.clear();
        for (; j < orders.size() && orders[j].orderDate == orders[i].orderDate; ++j)
            for (const OrderItem& item : orders[j].items) day.emplace_back(&orders[j], &item);
        std::sort(day.begin(), day.end(),
                  [](const auto& a, const auto& b) { return a.second->id > b.second->id; });
        for (const auto& [order, item] : day)
            if (!visit(*order, *item)) return;
        i = j;
    }
}

std::vector<SaleLine> saleLinesIn(const std::vector<Order>& orders, const DateRange& range) {
    std::vector<SaleLine> lines;
    forEachSaleLine(orders, [&](const Order& order, const OrderItem& item) {
        // The range only filters. The visitor returns true for lines outside it as well, since a
        // false would end the walk before later orders are seen.
        if (isInRange(order.orderDate, range)) lines.push_back(saleLineOf(order, item));
        return true;
    });
    return lines;
}

}  // namespace korvela::domain
