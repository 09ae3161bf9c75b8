/*
 * Derives the values shown for products from a data snapshot: a text search, a short card summary,
 * a full detail record and the display form of a break-even result. The functions keep no state
 * between calls and work only from their arguments. Detail figures build on one another, so stock
 * and profit per unit are settled before stock value and break-even are computed from them.
 */
#include "ProductFigures.h"

#include <QString>

#include <algorithm>

#include "Allocation.h"
#include "Format.h"
#include "Stock.h"

namespace korvela::screens {

namespace {

// Going through QString lowercases non-ASCII UTF-8 letters too, which a byte-wise conversion would
// not.
std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

std::string trimmedLower(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toLower().toStdString();
}

}  // namespace

bool productMatches(const Product& product, std::string_view search) {
    const std::string needle = trimmedLower(search);
    if (needle.empty()) return true;
    // The search is one substring, not separate words, so field order matters: size "M" and color
    // "Red" are found by "m red".
    const std::string haystack =
        lower(product.name + " " + product.sku + " " + product.category + " " + product.size + " " +
              product.color + " " + product.productId);
    return haystack.find(needle) != std::string::npos;
}

// The pointers refer to elements of the given vector and keep its order, so they dangle once that
// vector is destroyed or reallocated.
std::vector<const Product*> filterProducts(const std::vector<Product>& products,
                                           std::string_view search) {
    std::vector<const Product*> shown;
    for (const Product& product : products)
        if (productMatches(product, search)) shown.push_back(&product);
    return shown;
}

ProductCard productCard(const Product& product, const domain::DataSnapshot& data) {
    ProductCard card;
    card.unitCost = data.unitCostOf(product.id);
    card.sold = data.soldOf(product.id);
    card.unitMargin = product.price - card.unitCost;
    // A price of 1000 with a unit cost of 600 gives 40; a price of zero gives 0 instead of
    // dividing by it.
    card.marginPct = product.price > 0 ? double(card.unitMargin) / double(product.price) * 100 : 0;
    for (const std::string* part : {&product.category, &product.size, &product.color}) {
        if (part->empty()) continue;
        // Separators go only between non-empty parts, so a missing size leaves no gap.
        if (!card.attributes.empty()) card.attributes += " ・ ";
        card.attributes += *part;
    }
    if (card.attributes.empty()) card.attributes = domain::UNCATEGORIZED_LABEL;
    return card;
}

std::optional<ProductDetail> productDetail(const domain::DataSnapshot& data, RecordId id) {
    const auto found = std::find_if(data.products.begin(), data.products.end(),
                                    [id](const Product& p) { return p.id == id; });
    if (found == data.products.end()) return std::nullopt;
    const Product& product = *found;

    ProductDetail d;
    d.productId = product.id;
    d.name = product.name;
    d.sku = product.sku;
    d.price = product.price;
    if (const auto items = data.costItemsByProduct.find(id); items != data.costItemsByProduct.end())
        d.costItems = items->second;
    if (const auto lots = data.batchesByProduct.find(id); lots != data.batchesByProduct.end())
        d.batches = lots->second;
    d.unitCost = data.unitCostOf(id);  // the data store's productUnitCost of this product
    d.soldQuantity = data.soldOf(id);
    // Without a row for this id, the profit fields keep their initial values.
    for (const domain::ProductProfit& p : domain::productProfitability(data, domain::ALL_DATES)) {
        if (p.productId != id) continue;
        d.revenue = p.revenue;
        d.cogs = p.cogs;
        d.allocatedExpenses = p.allocatedExpenses;
        d.grossProfit = p.grossProfit;
        d.netProfit = p.netProfit;
        d.profitPerUnit = p.profitPerUnit;
        d.grossMarginPct = p.grossMarginPct;
        d.netMarginPct = p.netMarginPct;
    }
    d.stock = domain::currentStock(data.inventoryEntries, data.soldByProduct, id);
    d.stockValue = domain::stockValue(d.stock, d.unitCost);
    d.monthlyTrend = domain::timeSeries(data, domain::ALL_DATES, "month", id);
    // Must follow the loop above, which fills profitPerUnit.
    d.breakEven = domain::breakEven(product.breakEvenInitialCost, d.profitPerUnit, d.soldQuantity);
    return d;
}

BreakEvenBar breakEvenBar(const domain::BreakEven& result) {
    BreakEvenBar bar;
    // An absent remaining count is shown as 0.
    bar.caption = result.reached
                      ? std::string("回収達成")
                      : "あと" + std::to_string(result.remainingUnits.value_or(0)) + "個で回収";
    bar.percent = domain::formatPercent(result.progressPct, 1);
    // Orange marks the last stretch, from 60 percent until break-even is reached.
    bar.tone = !result.reached && result.progressPct >= 60 ? "orange" : "emerald";
    // Only the fill is clamped: progress of 130 fills 100, while the text is formatted from 130.
    bar.fill = std::clamp(result.progressPct, 0.0, 100.0);
    return bar;
}

}  // namespace korvela::screens
