#include "Stock.h"

namespace korvela::domain {

const LabelTable INVENTORY_TYPE_LABELS = {{"in", "入庫"},
                                          {"return", "返品"},
                                          {"damage", "破損"},
                                          {"sample", "サンプル"},
                                          {"adjustment", "在庫調整"}};

std::int64_t stockDelta(std::string_view type, std::int64_t quantity) {
    if (type == "damage" || type == "sample") return -quantity;
    return quantity;  // in, return, and adjustments as stored
}

std::unordered_map<RecordId, std::int64_t> soldQuantities(const std::vector<Order>& orders) {
    std::unordered_map<RecordId, std::int64_t> sold;
    for (const Order& order : orders) {
        if (order.status == "cancelled" || order.status == "refunded") continue;
        for (const OrderItem& item : order.items) sold[item.productId] += item.quantity;
    }
    return sold;
}

std::int64_t currentStock(const std::vector<InventoryEntry>& entries,
                          const std::unordered_map<RecordId, std::int64_t>& soldByProduct,
                          RecordId productId) {
    std::int64_t stock = 0;
    for (const InventoryEntry& e : entries)
        if (e.productId == productId) stock += stockDelta(e.type, e.quantity);
    auto sold = soldByProduct.find(productId);
    return stock - (sold == soldByProduct.end() ? 0 : sold->second);
}

}  // namespace korvela::domain
