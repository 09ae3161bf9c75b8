#include "Allocation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvela::domain {

const Labels<CategoryKind> CATEGORY_KIND_LABELS = {{CategoryKind::Fixed, "固定費"},
                                                   {CategoryKind::Variable, "変動費"}};

const Labels<AllocationMethod> ALLOCATION_METHOD_LABELS = {
    {AllocationMethod::Revenue, "売上金額比率"},
    {AllocationMethod::Quantity, "販売数量比率"},
    {AllocationMethod::Manual, "商品ごとに手動"},
    {AllocationMethod::None, "按分しない"}};

namespace {

// The split into `out`, with reusable scratch space: profitability runs one split per
// order and per common expense.
void splitInto(Yen total, const std::vector<double>& weights, std::vector<Yen>& out,
               std::vector<std::pair<double, std::size_t>>& fractions) {
    out.assign(weights.size(), 0);
    double sum = 0;
    for (double w : weights) sum += w;
    if (sum <= 0 || total <= 0) return;

    fractions.clear();
    Yen assigned = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double exact = static_cast<double>(total) * weights[i] / sum;
        const double base = std::floor(exact);
        out[i] = static_cast<Yen>(base);
        assigned += out[i];
        fractions.emplace_back(exact - base, i);
    }
    Yen leftover = total - assigned;
    if (leftover <= 0) return;
    if (fractions.size() <= 2) {
        // Most orders have one or two lines: the same order as the sort below, without it.
        const bool secondFirst = fractions.size() == 2 && fractions[1].first > fractions[0].first;
        const std::size_t order[2] = {secondFirst ? 1u : 0u, secondFirst ? 0u : 1u};
        for (std::size_t k = 0; leftover > 0; k = (k + 1) % fractions.size()) {
            ++out[order[k]];
            --leftover;
        }
        return;
    }
    if (leftover < static_cast<Yen>(fractions.size())) {
        // Each of the `leftover` largest fractions takes one yen (equal fractions: the
        // earlier position first). Selecting them needs no full sort.
        const auto before = [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        };
        std::nth_element(fractions.begin(), fractions.begin() + (leftover - 1), fractions.end(),
                         before);
        for (Yen k = 0; k < leftover; ++k) ++out[fractions[static_cast<std::size_t>(k)].second];
        return;
    }
    // Largest fraction first; equal fractions keep their position order.
    std::stable_sort(fractions.begin(), fractions.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; leftover > 0; k = (k + 1) % fractions.size()) {
        ++out[fractions[k].second];
        --leftover;
    }
}

struct Splitter {
    std::vector<Yen> parts;
    std::vector<std::pair<double, std::size_t>> scratch;
    const std::vector<Yen>& operator()(Yen total, const std::vector<double>& weights) {
        splitInto(total, weights, parts, scratch);
        return parts;
    }
};

// One common expense's shares, aligned with `rows`.
void allocateInto(Yen amount, AllocationMethod method, const std::vector<ProductSalesRow>& rows,
                  const AllocationRatios& ratios, std::vector<double>& weights, Splitter& split,
                  std::vector<Yen>& shares) {
    shares.assign(rows.size(), 0);
    if (amount <= 0 || method == AllocationMethod::None) return;
    weights.clear();
    for (const ProductSalesRow& row : rows) {
        switch (method) {
            case AllocationMethod::Revenue:
                weights.push_back(static_cast<double>(row.revenue));
                break;
            case AllocationMethod::Quantity:
                weights.push_back(static_cast<double>(row.quantity));
                break;
            case AllocationMethod::Manual: {
                auto it = ratios.find(std::to_string(row.productId));
                weights.push_back(it == ratios.end() ? 0.0 : it->second);
                break;
            }
            case AllocationMethod::None:
                weights.push_back(0.0);
                break;
        }
    }
    shares = split(amount, weights);
}

// Each line of the orders that count in `range`, with its share of the order's discount
// and payment fee (split over the lines by their subtotals).
template <typename OnLine>
void forEachCountedLine(const DataSnapshot& data, const DateRange& range, OnLine&& onLine) {
    std::vector<double> subtotals;
    Splitter splitDiscount, splitFee;
    for (const Order& order : data.orders) {
        if (!isInRange(order.orderDate, range) || !isRevenueStatus(order.status)) continue;
        subtotals.clear();
        for (const OrderItem& item : order.items)
            subtotals.push_back(static_cast<double>(item.quantity * item.unitPrice));
        const auto& discounts = splitDiscount(order.discount, subtotals);
        const auto& fees = splitFee(order.paymentFee, subtotals);
        for (std::size_t i = 0; i < order.items.size(); ++i)
            onLine(order.items[i], discounts[i], fees[i]);
    }
}

}  // namespace

std::vector<Yen> splitByLargestRemainder(Yen total, const std::vector<double>& weights) {
    Splitter split;
    return split(total, weights);
}

ProductSaleLines productSaleLines(const DataSnapshot& data, const DateRange& range) {
    ProductSaleLines out;
    forEachCountedLine(data, range, [&](const OrderItem& item, Yen discount, Yen fee) {
        auto [it, inserted] = out.byProduct.try_emplace(item.productId);
        if (inserted) out.order.push_back(item.productId);
        it->second.push_back({item.productId, item.quantity, item.unitPrice, discount, fee});
    });
    return out;
}

std::vector<ProductSalesRow> productSalesRows(const DataSnapshot& data, const DateRange& range) {
    std::vector<ProductSalesRow> rows;
    std::unordered_map<RecordId, std::size_t> index;
    for (const Order& order : data.orders) {
        if (!isInRange(order.orderDate, range) || !isRevenueStatus(order.status)) continue;
        for (const OrderItem& item : order.items) {
            auto [it, inserted] = index.try_emplace(item.productId, rows.size());
            if (inserted) rows.push_back({item.productId, 0, 0});
            ProductSalesRow& row = rows[it->second];
            row.revenue += item.quantity * item.unitPrice;
            row.quantity += item.quantity;
        }
    }
    return rows;
}

std::unordered_map<RecordId, Yen> allocateCommonExpense(Yen amount, AllocationMethod method,
                                                        const std::vector<ProductSalesRow>& rows,
                                                        const AllocationRatios& ratios) {
    std::vector<double> weights;
    Splitter split;
    std::vector<Yen> parts;
    allocateInto(amount, method, rows, ratios, weights, split, parts);
    std::unordered_map<RecordId, Yen> shares;
    for (std::size_t i = 0; i < rows.size(); ++i) shares[rows[i].productId] = parts[i];
    return shares;
}

namespace {

struct SaleTotals {
    std::int64_t quantity = 0;
    Yen gross = 0;  // quantity × unit price
    Yen discounts = 0;
    Yen fees = 0;
};

ProductProfit profitOf(RecordId productId, const SaleTotals& t, Yen unitCost, Yen commonShare) {
    ProductProfit p;
    p.productId = productId;
    p.quantity = t.quantity;
    p.revenue = t.gross - t.discounts;
    p.avgUnitPrice =
        roundHalfUp(safeRatio(static_cast<double>(p.revenue), static_cast<double>(p.quantity)));
    p.cogs = p.quantity * unitCost;
    p.grossProfit = p.revenue - p.cogs;
    p.allocatedExpenses = t.fees + commonShare;
    p.netProfit = p.grossProfit - p.allocatedExpenses;
    p.profitPerUnit =
        roundHalfUp(safeRatio(static_cast<double>(p.netProfit), static_cast<double>(p.quantity)));
    p.grossMarginPct =
        percentOf(static_cast<double>(p.grossProfit), static_cast<double>(p.revenue));
    p.netMarginPct = percentOf(static_cast<double>(p.netProfit), static_cast<double>(p.revenue));
    return p;
}

}  // namespace

ProductProfit productProfit(const std::vector<ProductSaleLine>& lines, Yen unitCost,
                            Yen commonShare) {
    SaleTotals t;
    for (const ProductSaleLine& line : lines) {
        t.quantity += line.quantity;
        t.gross += line.quantity * line.unitPrice;
        t.discounts += line.discountShare;
        t.fees += line.feeShare;
    }
    return profitOf(lines.empty() ? -1 : lines.front().productId, t, unitCost, commonShare);
}

std::vector<ProductProfit> productProfitability(const DataSnapshot& data, const DateRange& range) {
    // One pass over the orders: each product's totals and its allocation weights, in order
    // of first appearance (the same figures productSaleLines and productSalesRows give).
    std::vector<ProductSalesRow> rows;            // goods and pieces: also the allocation weights
    std::vector<std::pair<Yen, Yen>> deductions;  // discount and fee shares, by row
    std::unordered_map<RecordId, std::size_t> index;
    forEachCountedLine(data, range, [&](const OrderItem& item, Yen discount, Yen fee) {
        auto [it, inserted] = index.try_emplace(item.productId, rows.size());
        if (inserted) {
            rows.push_back({item.productId, 0, 0});
            deductions.emplace_back(0, 0);
        }
        ProductSalesRow& row = rows[it->second];
        row.revenue += item.quantity * item.unitPrice;
        row.quantity += item.quantity;
        deductions[it->second].first += discount;
        deductions[it->second].second += fee;
    });
    std::vector<Yen> common(rows.size(), 0);
    std::vector<double> weights;
    std::vector<Yen> shares;
    Splitter split;
    for (const Expense& expense : data.expenses) {
        if (!expense.isCommon || !isInRange(expense.expenseDate, range)) continue;
        allocateInto(expense.amount, expense.allocationMethod, rows, expense.allocationRatios,
                     weights, split, shares);
        for (std::size_t i = 0; i < rows.size(); ++i) common[i] += shares[i];
    }
    std::vector<ProductProfit> result;
    result.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProductSalesRow& row = rows[i];
        const SaleTotals totals{row.quantity, row.revenue, deductions[i].first,
                                deductions[i].second};
        result.push_back(
            profitOf(row.productId, totals, data.unitCostOf(row.productId), common[i]));
    }
    return result;
}

}  // namespace korvela::domain
