#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Numbers.h"
#include "Records.h"

namespace korvela::domain {

// Values and their Japanese labels, in display order.
template <typename Key>
using Labels = std::vector<std::pair<Key, std::string_view>>;
using LabelTable = Labels<std::string_view>;

// Sales channels and payment methods of an order, in display order; the label is stored.
extern const std::vector<std::string_view> ORDER_CHANNELS;
extern const std::vector<std::string_view> ORDER_PAYMENT_METHODS;

// Order statuses in display order.
extern const Labels<OrderStatus> ORDER_STATUS_LABELS;
// Cost methods in display order.
extern const Labels<CostMethod> COST_METHOD_LABELS;

// The label of a value; a text without one is its own label.
std::string_view labelOf(const LabelTable& table, std::string_view value);
template <typename Key>
requires std::is_enum_v<Key> std::string_view labelOf(const Labels<Key>& table, Key value) {
    for (const auto& [key, label] : table)
        if (key == value) return label;
    return {};
}

// "paid" and "pending" count in money figures; "refunded" and "cancelled" nowhere.
bool isRevenueStatus(OrderStatus status);

// Sum of quantity × unit price over the lines.
Yen orderGoodsTotal(const Order& order);
// Goods − discount + shipping income; the payment fee is a cost, not part of it.
Yen orderTotal(const Order& order);

Yen batchTotalCost(const ProductionBatch& batch);

struct BatchCostSummary {
    std::int64_t totalQuantity = 0;
    Yen totalCost = 0;
    std::optional<Yen> unitCost;  // none when no lot has pieces
};

// Lots with quantity above 0 only; unit cost rounded to whole yen.
BatchCostSummary weightedBatchCost(const std::vector<ProductionBatch>& batches);

Yen productUnitCost(CostMethod costMethod, const std::vector<ProductCostItem>& costItems,
                    const std::vector<ProductionBatch>& batches);

}  // namespace korvela::domain
