/*
 * Holds the display labels and the basic sums for orders, production batches and unit costs. Order
 * totals build on the goods total, and a product's unit cost combines its cost items with the
 * batch average as its cost method says. Sums stay in whole yen; only the batch average is divided
 * and rounded.
 */
#include "CostModel.h"

namespace korvela::domain {

const std::vector<std::string_view> ORDER_CHANNELS = {"Shopify", "Instagram", "手売り", "イベント",
                                                      "その他"};
const std::vector<std::string_view> ORDER_PAYMENT_METHODS = {
    "クレジットカード", "Shopify Payments", "銀行振込", "現金", "PayPay", "その他"};

const Labels<OrderStatus> ORDER_STATUS_LABELS = {{OrderStatus::Pending, "保留"},
                                                 {OrderStatus::Paid, "支払済"},
                                                 {OrderStatus::Refunded, "返金済"},
                                                 {OrderStatus::Cancelled, "キャンセル"}};

const Labels<CostMethod> COST_METHOD_LABELS = {{CostMethod::PerUnit, "商品原価項目"},
                                               {CostMethod::Weighted, "ロット加重平均"},
                                               {CostMethod::Both, "項目 + ロット平均"}};

// An unknown value comes back as its own label. The result is a view, so the table or the passed
// text must outlive it.
std::string_view labelOf(const LabelTable& table, std::string_view value) {
    for (const auto& [key, label] : table)
        if (key == value) return label;
    return value;
}

bool isRevenueStatus(OrderStatus status) {
    // Pending orders count before payment; the product sales and profit figures use this same
    // test.
    return status == OrderStatus::Paid || status == OrderStatus::Pending;
}

Yen orderGoodsTotal(const Order& order) {
    Yen total = 0;
    for (const OrderItem& item : order.items) total += item.quantity * item.unitPrice;
    return total;
}

Yen orderTotal(const Order& order) {
    return orderGoodsTotal(order) - order.discount + order.shippingIncome;
}

Yen batchTotalCost(const ProductionBatch& batch) {
    Yen total = 0;
    for (const BatchCostItem& item : batch.costItems) total += item.amount;
    return total;
}

BatchCostSummary weightedBatchCost(const std::vector<ProductionBatch>& batches) {
    BatchCostSummary summary;
    for (const ProductionBatch& batch : batches) {
        // A batch without pieces adds neither quantity nor cost.
        if (batch.quantity <= 0) continue;
        summary.totalQuantity += batch.quantity;
        summary.totalCost += batchTotalCost(batch);
    }
    // Weighted by pieces: 10 costing 1000 and 30 costing 1800 give 2800 / 40 = 70, not the 80 of
    // averaging 100 and 60.
    if (summary.totalQuantity > 0)
        summary.unitCost = roundHalfUp(static_cast<double>(summary.totalCost) /
                                       static_cast<double>(summary.totalQuantity));
    return summary;
}

Yen productUnitCost(CostMethod costMethod, const std::vector<ProductCostItem>& costItems,
                    const std::vector<ProductionBatch>& batches) {
    Yen items = 0;
    for (const ProductCostItem& item : costItems) items += item.unitAmount;
    const std::optional<Yen> weighted = weightedBatchCost(batches).unitCost;
    // With no batch average, Weighted falls back to the item sum, while Both adds nothing to it.
    if (costMethod == CostMethod::Weighted) return weighted.value_or(items);
    if (costMethod == CostMethod::Both) return items + weighted.value_or(0);
    return items;
}

}  // namespace korvela::domain
