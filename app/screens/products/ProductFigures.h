#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BreakEven.h"
#include "Periods.h"
#include "Records.h"
#include "Snapshot.h"

// What the product screens show, as plain functions over the loaded books.
namespace korvela::screens {

// The search of the product list: trimmed and lower-cased, over name, SKU, category, size,
// colour and product code; an empty search matches every product.
bool productMatches(const Product& product, std::string_view search);
std::vector<const Product*> filterProducts(const std::vector<Product>& products,
                                           std::string_view search);

// The figures of a product's card on the list.
struct ProductCard {
    Yen unitCost = 0;
    std::int64_t sold = 0;
    Yen unitMargin = 0;  // list price − unit cost
    double marginPct = 0;
    std::string attributes;  // category ・ size ・ colour, or "未分類"
};
ProductCard productCard(const Product& product, const domain::DataSnapshot& data);

struct ProductDetail {
    RecordId productId = 0;
    std::string name;
    std::string sku;
    Yen price = 0;
    Yen unitCost = 0;
    std::vector<ProductCostItem> costItems;
    std::vector<ProductionBatch> batches;
    std::int64_t soldQuantity = 0;
    Yen revenue = 0;
    Yen cogs = 0;
    Yen allocatedExpenses = 0;
    Yen grossProfit = 0;
    Yen netProfit = 0;
    Yen profitPerUnit = 0;
    double grossMarginPct = 0;
    double netMarginPct = 0;
    std::int64_t stock = 0;
    Yen stockValue = 0;
    std::vector<domain::TimeBucket> monthlyTrend;
    domain::BreakEven breakEven;
};
// Nothing when the id is not among the loaded products.
std::optional<ProductDetail> productDetail(const domain::DataSnapshot& data, RecordId id);

// The caption, percent text and bar tone of the break-even progress.
struct BreakEvenBar {
    std::string caption;  // "回収達成" or "あとN個で回収"
    std::string percent;  // one decimal
    const char* tone;     // "emerald" or "orange"
    double fill = 0;      // 0 to 100
};
BreakEvenBar breakEvenBar(const domain::BreakEven& result);

}  // namespace korvela::screens
