#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CostModel.h"
#include "Periods.h"
#include "Snapshot.h"

namespace korvela::domain {

extern const Labels<CategoryKind> CATEGORY_KIND_LABELS;
extern const Labels<AllocationMethod> ALLOCATION_METHOD_LABELS;

// Whole parts of `total` in proportion to the weights that add up to `total`: each part
// gets its floor and the leftover yen go to the largest fractions, earlier first on ties.
std::vector<Yen> splitByLargestRemainder(Yen total, const std::vector<double>& weights);

// One counted order line with its shares of the order's discount and payment fee.
struct ProductSaleLine {
    RecordId productId = 0;
    std::int64_t quantity = 0;
    Yen unitPrice = 0;
    Yen discountShare = 0;
    Yen feeShare = 0;
    // A sale of a filed period: the unit cost filed for it, not today's.
    std::optional<Yen> filedUnitCost;
};

// One product's sales in a period, before discounts: the allocation weights.
struct ProductSalesRow {
    RecordId productId = 0;
    Yen revenue = 0;
    std::int64_t quantity = 0;
};

struct ProductProfit {
    RecordId productId = -1;
    std::int64_t quantity = 0;
    Yen revenue = 0;
    Yen avgUnitPrice = 0;
    Yen cogs = 0;
    Yen grossProfit = 0;
    Yen allocatedExpenses = 0;
    Yen netProfit = 0;
    Yen profitPerUnit = 0;
    double grossMarginPct = 0;
    double netMarginPct = 0;
};

// The counted lines of the range per product, products in order of first appearance.
struct ProductSaleLines {
    std::vector<RecordId> order;
    std::unordered_map<RecordId, std::vector<ProductSaleLine>> byProduct;
};
ProductSaleLines productSaleLines(const DataSnapshot& data, const DateRange& range);

std::vector<ProductSalesRow> productSalesRows(const DataSnapshot& data, const DateRange& range);

// Product id → yen. Only the products of `rows` take part.
std::unordered_map<RecordId, Yen> allocateCommonExpense(Yen amount, AllocationMethod method,
                                                        const std::vector<ProductSalesRow>& rows,
                                                        const AllocationRatios& ratios);

ProductProfit productProfit(const std::vector<ProductSaleLine>& lines, Yen unitCost,
                            Yen commonShare);

// One entry per product with a counted line in the range, in order of first appearance.
std::vector<ProductProfit> productProfitability(const DataSnapshot& data, const DateRange& range);

}  // namespace korvela::domain
