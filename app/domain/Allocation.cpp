#include "Allocation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvela::domain {

const LabelTable CATEGORY_KIND_LABELS = {{"fixed", "固定費"}, {"variable", "変動費"}};

const LabelTable ALLOCATION_METHOD_LABELS = {{"revenue", "売上金額比率"},
                                             {"quantity", "販売数量比率"},
                                             {"manual", "商品ごとに手動"},
                                             {"none", "按分しない"}};

std::vector<Yen> splitByLargestRemainder(Yen total, const std::vector<double>& weights) {
    std::vector<Yen> parts(weights.size(), 0);
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    if (sum <= 0 || total <= 0) return parts;

    std::vector<double> fractions(weights.size());
    Yen assigned = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double exact = static_cast<double>(total) * weights[i] / sum;
        const double base = std::floor(exact);
        parts[i] = static_cast<Yen>(base);
        fractions[i] = exact - base;
        assigned += parts[i];
    }
    std::vector<std::size_t> order(weights.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return fractions[a] > fractions[b]; });
    Yen leftover = total - assigned;
    for (std::size_t k = 0; leftover > 0 && !order.empty(); k = (k + 1) % order.size()) {
        ++parts[order[k]];
        --leftover;
    }
    return parts;
}

ProductSaleLines productSaleLines(const DataSnapshot& data, const DateRange& range) {
    ProductSaleLines out;
    std::vector<double> subtotals;
    for (const Order& order : data.orders) {
        if (!isInRange(order.orderDate, range) || !isRevenueStatus(order.status)) continue;
        subtotals.clear();
        for (const OrderItem& item : order.items)
            subtotals.push_back(static_cast<double>(item.quantity * item.unitPrice));
        const auto discounts = splitByLargestRemainder(order.discount, subtotals);
        const auto fees = splitByLargestRemainder(order.paymentFee, subtotals);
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

std::unordered_map<RecordId, Yen> allocateCommonExpense(Yen amount, std::string_view method,
                                                        const std::vector<ProductSalesRow>& rows,
                                                        const AllocationRatios& ratios) {
    std::unordered_map<RecordId, Yen> shares;
    for (const ProductSalesRow& row : rows) shares[row.productId] = 0;
    if (amount <= 0 || method == "none") return shares;
    std::vector<double> weights;
    weights.reserve(rows.size());
    for (const ProductSalesRow& row : rows) {
        if (method == "revenue") {
            weights.push_back(static_cast<double>(row.revenue));
        } else if (method == "quantity") {
            weights.push_back(static_cast<double>(row.quantity));
        } else if (method == "manual") {
            auto it = ratios.find(std::to_string(row.productId));
            weights.push_back(it == ratios.end() ? 0.0 : it->second);
        } else {
            weights.push_back(0.0);
        }
    }
    const auto parts = splitByLargestRemainder(amount, weights);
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
    std::unordered_map<RecordId, Yen> common;
    for (const Expense& expense : data.expenses) {
        if (!expense.isCommon || !isInRange(expense.expenseDate, range)) continue;
        for (const auto& [productId, share] : allocateCommonExpense(
                 expense.amount, expense.allocationMethod, rows, expense.allocationRatios))
            common[productId] += share;
    }
    std::vector<ProductProfit> result;
    result.reserve(lines.order.size());
    for (RecordId productId : lines.order) {
        auto share = common.find(productId);
        result.push_back(productProfit(lines.byProduct.at(productId), data.unitCostOf(productId),
                                       share == common.end() ? 0 : share->second));
    }
    return result;
}

}  // namespace korvela::domain
