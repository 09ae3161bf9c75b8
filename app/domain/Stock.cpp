/*
 * Derives stock on hand from two sources: signed inventory movements and the pieces sold through
 * orders. Sales are never movements here, so a stock figure needs both inputs, and the sold counts
 * can be built from scratch or adjusted one order at a time.
 */
#include "Stock.h"

namespace korvela::domain {

const Labels<StockMovement> INVENTORY_TYPE_LABELS = {{StockMovement::In, "入庫"},
                                                     {StockMovement::Return, "返品"},
                                                     {StockMovement::Damage, "破損"},
                                                     {StockMovement::Sample, "サンプル"},
                                                     {StockMovement::Adjustment, "在庫調整"},
                                                     {StockMovement::Household, "家事消費・贈答"}};

std::int64_t stockDelta(StockMovement type, std::int64_t quantity) {
    if (type == StockMovement::Damage || type == StockMovement::Sample ||
        type == StockMovement::Household)
        return -quantity;
    return quantity;  // in, return, and adjustments as stored
}

std::unordered_map<RecordId, std::int64_t> soldQuantities(const std::vector<Order>& orders) {
    std::unordered_map<RecordId, std::int64_t> sold;
    for (const Order& order : orders) countSold(sold, order, 1);
    return sold;
}

// To replace an edited order, take the old version away with -1 and add the new one with 1. The
// status check applies to each version, so a change to cancelled removes the pieces once and adds
// nothing back.
void countSold(std::unordered_map<RecordId, std::int64_t>& sold, const Order& order, int sign) {
    if (order.status == OrderStatus::Cancelled || order.status == OrderStatus::Refunded) return;
    for (const OrderItem& item : order.items) {
        // try_emplace leaves an existing count alone and starts a new product at 0.
        auto [at, added] = sold.try_emplace(item.productId, 0);
        at->second += sign * item.quantity;
        // Gone to nothing reads as never sold, as a count from scratch leaves it.
        if (sign < 0 && at->second == 0) sold.erase(at);
    }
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

std::unordered_map<RecordId, std::int64_t> currentStocks(
    const std::vector<InventoryEntry>& entries,
    const std::unordered_map<RecordId, std::int64_t>& soldByProduct) {
    std::unordered_map<RecordId, std::int64_t> stock;
    for (const InventoryEntry& e : entries) stock[e.productId] += stockDelta(e.type, e.quantity);
    // A product with sales but no movements gets an entry here too, starting at 0 and going
    // negative: 3 sold and none received gives -3.
    for (const auto& [product, sold] : soldByProduct) stock[product] -= sold;
    return stock;
}

}  // namespace korvela::domain
