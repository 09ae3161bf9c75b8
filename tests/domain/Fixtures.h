/*
 * Builds the clocks, orders and expenses that the domain tests feed to the code under test. Calls
 * nest: line makes an item without an owner, order takes the items and stamps its own id on them,
 * and commonExpense extends what expense returns. Parameters left out default to zero amounts, a
 * paid order and no category.
 */
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Clock.h"
#include "Snapshot.h"

namespace korvela::testing {

// A clock standing at local noon of the given day in Tokyo (UTC+9).
inline domain::FixedClock tokyoNoon(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // 03:00 UTC plus the nine-hour offset is 12:00, far enough from midnight that the local and
    // the UTC date agree.
    const auto utc = sys_days{year{y} / month{m} / day{d}} + hours{3};
    return domain::FixedClock(time_point_cast<milliseconds>(utc), hours{9});
}

inline OrderItem line(RecordId productId, std::int64_t quantity, Yen unitPrice, RecordId id = 0) {
    return OrderItem{id, 0, productId, "", quantity, unitPrice};
}

inline Order order(RecordId id, std::string date, std::vector<OrderItem> items, Yen discount = 0,
                   Yen shipping = 0, Yen fee = 0, OrderStatus status = OrderStatus::Paid) {
    Order o;
    o.id = id;
    o.orderNumber = "#" + std::to_string(id);
    o.orderDate = std::move(date);
    o.status = status;
    o.discount = discount;
    o.shippingIncome = shipping;
    o.paymentFee = fee;
    o.items = std::move(items);
    // line leaves orderId at 0, so the link to the order is made here, after the items have been
    // moved in.
    for (auto& item : o.items) item.orderId = id;
    return o;
}

inline Expense expense(RecordId id, std::string date, Yen amount,
                       std::optional<std::string> category = std::nullopt) {
    Expense e;
    e.id = id;
    e.expenseDate = std::move(date);
    e.amount = amount;
    e.categoryName = std::move(category);
    return e;
}

inline Expense commonExpense(RecordId id, std::string date, Yen amount, AllocationMethod method,
                             AllocationRatios ratios = {}) {
    Expense e = expense(id, std::move(date), amount);
    e.isCommon = true;
    e.allocationMethod = method;
    e.allocationRatios = std::move(ratios);
    return e;
}

}  // namespace korvela::testing
