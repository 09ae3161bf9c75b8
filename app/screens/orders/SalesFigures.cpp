/*
 * Picks the sale lines and orders that pass a filter and works out their money figures. The lines
 * from filterSaleLines() go, with the same snapshot, to saleLineFigures() for each row and to
 * salesTotals() for the sums. The rows split an order's discount, shipping and fee over its lines,
 * while the totals take them whole, so the two can differ when only some lines of an order are
 * given.
 */
#include "SalesFigures.h"

#include <QString>

#include <unordered_map>
#include <unordered_set>

#include "Allocation.h"
#include "CostModel.h"
#include "FormFields.h"
#include "SaleLines.h"

namespace korvela::screens {

std::vector<SaleLine> filterSaleLines(const domain::DataSnapshot& data, const SalesFilter& filter) {
    const SearchText needle(filter.search);
    std::unordered_map<RecordId, const Product*> products;
    // The product index serves only the text search, so it is not built without one.
    if (!needle.empty())
        for (const Product& p : data.products) products.emplace(p.id, &p);
    std::vector<SaleLine> kept;
    domain::forEachSaleLine(data.orders, [&](const Order& order, const OrderItem& item) {
        // False ends the walk once the list is full; true goes on to the next line, whether this
        // one was kept or not. The cap counts kept lines, not those looked at.
        if (kept.size() >= SALES_LIST_CAP) return false;
        if (!domain::isInRange(order.orderDate, filter.range)) return true;
        if (filter.channel && order.channel != *filter.channel) return true;
        if (filter.productId && item.productId != *filter.productId) return true;
        if (!needle.empty()) {
            // A line whose product is not in the snapshot can still match by its order's number,
            // customer or memo.
            auto it = products.find(item.productId);
            const Product* p = it == products.end() ? nullptr : it->second;
            if (!needle.foundIn({order.orderNumber, order.customerName, order.memo,
                                 p ? std::string_view(p->name) : std::string_view(),
                                 p ? std::string_view(p->sku) : std::string_view()}))
                return true;
        }
        kept.push_back(domain::saleLineOf(order, item));
        return true;
    });
    return kept;
}

std::vector<SaleLineFigures> saleLineFigures(const domain::DataSnapshot& data,
                                             const std::vector<SaleLine>& lines) {
    std::unordered_set<RecordId> wanted;
    for (const SaleLine& line : lines) wanted.insert(line.orderId);
    // Each wanted order's shares, by line id.
    struct Share {
        Yen discount = 0;
        Yen shipping = 0;
        Yen fee = 0;
    };
    std::unordered_map<RecordId, Share> shares;
    for (const Order& order : data.orders) {
        if (!wanted.contains(order.id)) continue;
        // Weights come from all items of the order, not just the given lines, so a line's share is
        // the same under any filter. Subtotals of 3000 and 1000 split a discount of 400 into 300
        // and 100.
        std::vector<double> weights;
        for (const OrderItem& item : order.items)
            weights.push_back(double(item.quantity * item.unitPrice));
        const auto discounts = domain::splitByLargestRemainder(order.discount, weights);
        const auto shipping = domain::splitByLargestRemainder(order.shippingIncome, weights);
        const auto fees = domain::splitByLargestRemainder(order.paymentFee, weights);
        for (std::size_t i = 0; i < order.items.size(); ++i)
            shares[order.items[i].id] = {discounts[i], shipping[i], fees[i]};
    }
    std::vector<SaleLineFigures> out;
    out.reserve(lines.size());
    for (const SaleLine& line : lines) {
        // A line of an order not loaded (cannot happen with one snapshot) takes it all.
        auto it = shares.find(line.id);
        const Share share = it != shares.end()
                                ? it->second
                                : Share{line.orderDiscount, line.shippingIncome, line.paymentFee};
        SaleLineFigures f;
        // For the 3000 line, with order shipping of 600 and a fee of 120: 3000 - 300 + 450 = 3150.
        // At a cost of 1600 and a fee share of 90, the profit is 1460.
        f.amount = line.lineSubtotal - share.discount + share.shipping;
        f.cost = line.quantity * data.unitCostOn(line.productId, line.date);
        f.fee = share.fee;
        f.profit = f.amount - f.cost - f.fee;
        out.push_back(f);
    }
    return out;
}

SalesTotals salesTotals(const domain::DataSnapshot& data, const std::vector<SaleLine>& lines) {
    SalesTotals t;
    Yen subtotal = 0;
    Yen discount = 0;
    Yen shipping = 0;
    std::unordered_set<RecordId> seen;
    for (const SaleLine& line : lines) {
        // Skipped before the order is marked as seen, so its discount, shipping and fee stay out
        // as well.
        if (line.status == OrderStatus::Cancelled || line.status == OrderStatus::Refunded) continue;
        subtotal += line.lineSubtotal;
        t.cogs += line.quantity * data.unitCostOn(line.productId, line.date);
        // insert() reports true only for an order's first line. Lines of 3000 and 1000 with
        // discount 400 and shipping 600 give 4200; adding the order's amounts at both lines would
        // give 4400.
        if (seen.insert(line.orderId).second) {
            discount += line.orderDiscount;
            shipping += line.shippingIncome;
            t.fees += line.paymentFee;
        }
    }
    t.revenue = subtotal - discount + shipping;
    t.profit = t.revenue - t.cogs - t.fees;
    return t;
}

// The result points into `orders` and keeps its order, so it must not be used after that vector is
// changed or destroyed.
std::vector<const Order*> filterOrders(const std::vector<Order>& orders,
                                       const OrderFilter& filter) {
    const SearchText needle(filter.search);
    std::vector<const Order*> kept;
    for (const Order& order : orders) {
        if (filter.status && order.status != *filter.status) continue;
        if (filter.channel && order.channel != *filter.channel) continue;
        if (!needle.foundIn({order.orderNumber, order.customerName, order.memo})) continue;
        kept.push_back(&order);
    }
    return kept;
}

}  // namespace korvela::screens
