#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Periods.h"
#include "Records.h"
#include "Snapshot.h"

// What the sales list and the orders page show, as plain functions.
namespace korvela::screens {

inline constexpr std::size_t SALES_LIST_CAP = 500;

struct SalesFilter {
    domain::DateRange range = domain::ALL_DATES;
    std::optional<std::string> channel;
    std::optional<RecordId> productId;
    std::string search;
};
// The lines that pass, in list order, at most SALES_LIST_CAP (the newest).
std::vector<SaleLine> filterSaleLines(const domain::DataSnapshot& data, const SalesFilter& filter);

// One line's columns. A multi-line order's discount, shipping income and payment fee are
// shared over its lines by their subtotals, as product profitability shares them.
struct SaleLineFigures {
    Yen amount = 0;
    Yen cost = 0;
    Yen fee = 0;
    Yen profit = 0;
};
std::vector<SaleLineFigures> saleLineFigures(const domain::DataSnapshot& data,
                                             const std::vector<SaleLine>& lines);

// Over the lines that count (neither cancelled nor refunded); each order's own amounts
// once, however many of its lines are given.
struct SalesTotals {
    Yen revenue = 0;
    Yen cogs = 0;
    Yen fees = 0;
    Yen profit = 0;
};
SalesTotals salesTotals(const domain::DataSnapshot& data, const std::vector<SaleLine>& lines);

struct OrderFilter {
    std::string search;
    std::optional<OrderStatus> status;
    std::optional<std::string> channel;
};
std::vector<const Order*> filterOrders(const std::vector<Order>& orders, const OrderFilter& filter);

}  // namespace korvela::screens
