#include "CostModel.h"

namespace korvela::domain {

const std::vector<std::string_view> ORDER_CHANNELS = {"Shopify", "Instagram", "手売り", "イベント",
                                                      "その他"};
const std::vector<std::string_view> ORDER_PAYMENT_METHODS = {
    "クレジットカード", "Shopify Payments", "銀行振込", "現金", "PayPay", "その他"};

const LabelTable ORDER_STATUS_LABELS = {
    {"pending", "保留"}, {"paid", "支払済"}, {"refunded", "返金済"}, {"cancelled", "キャンセル"}};

const LabelTable COST_METHOD_LABELS = {
    {"per_unit", "商品原価項目"}, {"weighted", "ロット加重平均"}, {"both", "項目 + ロット平均"}};

std::string_view labelOf(const LabelTable& table, std::string_view value) {
    for (const auto& [key, label] : table)
        if (key == value) return label;
    return value;
}

bool isRevenueStatus(std::string_view status) {
    return status == "paid" || status == "pending";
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
        if (batch.quantity <= 0) continue;
        summary.totalQuantity += batch.quantity;
        summary.totalCost += batchTotalCost(batch);
    }
    if (summary.totalQuantity > 0)
        summary.unitCost = roundHalfUp(static_cast<double>(summary.totalCost) /
                                       static_cast<double>(summary.totalQuantity));
    return summary;
}

Yen productUnitCost(std::string_view costMethod, const std::vector<ProductCostItem>& costItems,
                    const std::vector<ProductionBatch>& batches) {
    Yen items = 0;
    for (const ProductCostItem& item : costItems) items += item.unitAmount;
    const std::optional<Yen> weighted = weightedBatchCost(batches).unitCost;
    if (costMethod == "weighted") return weighted.value_or(items);
    if (costMethod == "both") return items + weighted.value_or(0);
    return items;
}

}  // namespace korvela::domain
