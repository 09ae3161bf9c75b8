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

}  // namespace

std::vector<Yen> splitByLargestRemainder(Yen total, const std::vector<double>& weights) {
    Splitter split;
    return split(total, weights);
}

ProductSaleLines productSaleLines(const DataSnapshot& data, const DateRange& range) {
    ProductSaleLines out;
    std::vector<double> subtotals;
    Splitter splitDiscount, splitFee;
    for (const Order& order : data.orders) {
        if (!isInRange(order.orderDate, range) || !isRevenueStatus(order.status)) continue;
        subtotals.clear();
        for (const OrderItem& item : order.items)
            subtotals.push_back(static_cast<double>(item.quantity * item.unitPrice));
        const auto& discounts = splitDiscount(order.discount, subtotals);
        const auto& fees = splitFee(order.paymentFee, subtotals);
        for (std::size_t i = 0; i < order.items.size(); ++i) {
            const OrderItem& item = order.items[i];
            auto [it, inserted] = out.byProduct.try_emplace(item.productId);
            if (inserted) out.order.push_back(item.productId);
            it->second.push_back(
                {item.productId, item.quantity, item.unitPrice, discounts[i], fees[i]});
        }
    }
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

ProductProfit productProfit(const std::vector<ProductSaleLine>& lines, Yen unitCost,
                            Yen commonShare) {
    ProductProfit p;
    p.productId = lines.empty() ? -1 : lines.front().productId;
    Yen gross = 0, discounts = 0, fees = 0;
    for (const ProductSaleLine& line : lines) {
        p.quantity += line.quantity;
        gross += line.quantity * line.unitPrice;
        discounts += line.discountShare;
        fees += line.feeShare;
    }
    p.revenue = gross - discounts;
    p.avgUnitPrice =
        roundHalfUp(safeRatio(static_cast<double>(p.revenue), static_cast<double>(p.quantity)));
    p.cogs = p.quantity * unitCost;
    p.grossProfit = p.revenue - p.cogs;
    p.allocatedExpenses = fees + commonShare;
    p.netProfit = p.grossProfit - p.allocatedExpenses;
    p.profitPerUnit =
        roundHalfUp(safeRatio(static_cast<double>(p.netProfit), static_cast<double>(p.quantity)));
    p.grossMarginPct =
        percentOf(static_cast<double>(p.grossProfit), static_cast<double>(p.revenue));
    p.netMarginPct = percentOf(static_cast<double>(p.netProfit), static_cast<double>(p.revenue));
    return p;
}

std::vector<ProductProfit> productProfitability(const DataSnapshot& data, const DateRange& range) {
    const ProductSaleLines lines = productSaleLines(data, range);
    const std::vector<ProductSalesRow> rows = productSalesRows(data, range);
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
    // Rows and line lists list the products in the same order of first appearance.
    std::vector<ProductProfit> result;
    result.reserve(lines.order.size());
    for (std::size_t i = 0; i < lines.order.size(); ++i) {
        const RecordId productId = lines.order[i];
        result.push_back(
            productProfit(lines.byProduct.at(productId), data.unitCostOf(productId), common[i]));
    }
    return result;
}

}  // namespace korvela::domain
