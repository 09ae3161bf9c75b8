/*
 * Turns the raw text of the two sales forms into numbers and totals. Both paths meet in figuresOf,
 * which fills a temporary order and lets the domain functions add it up, so no sum is worked out
 * here.
 */
#include "SalesForms.h"

#include "CostModel.h"
#include "FormFields.h"

namespace korvela::screens {

namespace {

SaleFigures figuresOf(const std::vector<OrderItemInput>& items, const QString& discount,
                      const QString& shippingIncome) {
    Order order;
    for (const OrderItemInput& item : items)
        order.items.push_back(
            {.productId = item.productId, .quantity = item.quantity, .unitPrice = item.unitPrice});
    order.discount = fieldWhole(discount);
    order.shippingIncome = fieldWhole(shippingIncome);
    return {domain::orderGoodsTotal(order), domain::orderTotal(order)};
}

}  // namespace

QuickSaleFigures quickSaleFigures(const QString& quantity, const QString& unitPrice,
                                  const QString& discount, const QString& shippingIncome) {
    QuickSaleFigures f;
    // A quantity that parses to 0 or -3 counts as 1 here, while keptOrderLines drops such a line.
    f.quantity = std::max<std::int64_t>(1, fieldWhole(quantity));
    f.unitPrice = fieldWhole(unitPrice);
    // Assigns just the base part, goods and total; the quantity and unitPrice set above stay as
    // they are.
    static_cast<SaleFigures&>(f) =
        figuresOf({{0, "", f.quantity, f.unitPrice}}, discount, shippingIncome);
    return f;
}

std::vector<OrderItemInput> keptOrderLines(const std::vector<OrderLineText>& lines) {
    std::vector<OrderItemInput> kept;
    for (const OrderLineText& line : lines) {
        const std::int64_t quantity = fieldWhole(line.quantity);
        if (!line.productId || quantity <= 0) continue;
        kept.push_back({*line.productId, "", quantity, fieldWhole(line.unitPrice)});
    }
    return kept;
}

SaleFigures orderFormFigures(const std::vector<OrderLineText>& lines, const QString& discount,
                             const QString& shippingIncome) {
    return figuresOf(keptOrderLines(lines), discount, shippingIncome);
}

}  // namespace korvela::screens
