#pragma once

#include <functional>
#include <vector>

#include "Periods.h"
#include "Records.h"

namespace korvela::domain {

// The sale lines are not kept beside the orders: they are the orders' own lines, read in the
// sales view's order (date descending, then line id descending).

SaleLine saleLineOf(const Order& order, const OrderItem& item);

// Visits each line of `orders` (date descending, then id descending) in that order, until
// `visit` returns false.
void forEachSaleLine(const std::vector<Order>& orders,
                     const std::function<bool(const Order&, const OrderItem&)>& visit);

// The lines dated in `range`, in that order.
std::vector<SaleLine> saleLinesIn(const std::vector<Order>& orders, const DateRange& range);

}  // namespace korvela::domain
