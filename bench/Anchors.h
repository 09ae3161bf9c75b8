#pragma once

#include "Periods.h"
#include "Snapshot.h"

namespace korvela::bench {

// The anchor of the figure benchmarks: one plain loop over the same orders, lines and
// expenses that a figure reads.
inline Yen plainLoop(const domain::DataSnapshot& data, const domain::DateRange& range) {
    Yen sum = 0;
    for (const Order& o : data.orders) {
        if (!domain::isInRange(o.orderDate, range)) continue;
        for (const OrderItem& i : o.items) sum += i.quantity * i.unitPrice;
    }
    for (const Expense& e : data.expenses)
        if (domain::isInRange(e.expenseDate, range)) sum += e.amount;
    return sum;
}

}  // namespace korvela::bench
