#include <gtest/gtest.h>

#include "Fixtures.h"
#include "SaleLines.h"

using namespace korvela;
using namespace korvela::domain;
using korvela::testing::line;
using korvela::testing::order;

// The sale lines are read from the orders in the sales view's order: date descending, then
// line id descending, so that two orders of one day interleave by their lines' ids.
TEST(SaleLines, AreTheOrdersLinesInTheViewsOrder) {
    const std::vector<Order> orders = {
        order(3, "2026-12-02", {line(10, 1, 100, 31), line(11, 2, 200, 35)}, 50, 80, 10),
        order(2, "2026-12-02", {line(12, 1, 300, 33)}, 0, 0, 0, OrderStatus::Refunded),
        order(1, "2026-11-30", {line(10, 4, 100, 40)})};
    std::vector<RecordId> ids;
    for (const SaleLine& l : saleLinesIn(orders, ALL_DATES)) ids.push_back(l.id);
    EXPECT_EQ(ids, (std::vector<RecordId>{35, 33, 31, 40}));

    const std::vector<SaleLine> december = saleLinesIn(orders, {"2026-12-01", "2026-12-31"});
    ASSERT_EQ(december.size(), 3u);
    const SaleLine& l = december[0];
    EXPECT_EQ(l.orderId, 3);
    EXPECT_EQ(l.orderNumber, "#3");
    EXPECT_EQ(l.date, "2026-12-02");
    EXPECT_EQ(l.lineSubtotal, 400);
    EXPECT_EQ(l.orderDiscount, 50);
    EXPECT_EQ(l.shippingIncome, 80);
    EXPECT_EQ(l.paymentFee, 10);
    EXPECT_EQ(december[1].status, OrderStatus::Refunded);  // listed; it counts nowhere

    // A visit can stop early.
    int visited = 0;
    forEachSaleLine(orders, [&](const Order&, const OrderItem&) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}
