#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "CostModel.h"
#include "Records.h"

namespace korvela::domain {

// Movement types in display order.
extern const Labels<StockMovement> INVENTORY_TYPE_LABELS;

// The signed change in pieces: in/return add, damage/sample remove, an adjustment is taken
// as stored (the inventory screen stores decreases negative).
std::int64_t stockDelta(StockMovement type, std::int64_t quantity);

// Pieces sold per product over all dates: every order but cancelled and refunded ones.
std::unordered_map<RecordId, std::int64_t> soldQuantities(const std::vector<Order>& orders);
// Adds (sign 1) or takes away (sign -1) one order's pieces, by the same rule.
void countSold(std::unordered_map<RecordId, std::int64_t>& sold, const Order& order, int sign);

// Movements of the product minus its sold pieces; may be negative.
std::int64_t currentStock(const std::vector<InventoryEntry>& entries,
                          const std::unordered_map<RecordId, std::int64_t>& soldByProduct,
                          RecordId productId);

// currentStock of every product with movements or sales, in one pass over the movements.
std::unordered_map<RecordId, std::int64_t> currentStocks(
    const std::vector<InventoryEntry>& entries,
    const std::unordered_map<RecordId, std::int64_t>& soldByProduct);

inline Yen stockValue(std::int64_t stock, Yen unitCost) {
    return stock * unitCost;
}

}  // namespace korvela::domain
