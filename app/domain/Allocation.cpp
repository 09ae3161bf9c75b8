#include "Allocation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>

namespace korvela::domain {

const Labels<CategoryKind> CATEGORY_KIND_LABELS = {{CategoryKind::Fixed, "固定費"},
                                                   {CategoryKind::Variable, "変動費"}};

const Labels<AllocationMethod> ALLOCATION_METHOD_LABELS = {
    {AllocationMethod::Revenue, "売上金額比率"},
    {AllocationMethod::Quantity, "販売数量比率"},
    {AllocationMethod::Manual, "商品ごとに手動"},
    {AllocationMethod::None, "按分しない"}};

namespace {

// Reusable space for splitInto: profitability runs one split per order and per common
// expense, and allocates nothing per split once these have grown.
struct SplitScratch {
    std::vector<std::uint64_t> fractions;  // by position, as bits (see splitInto)
    std::vector<std::uint64_t> selection;
    std::vector<std::size_t> order;
};

constexpr std::size_t BUCKETS = 256;

// The range of [0, 1) a fraction (as bits) falls in: larger fractions never fall lower.
inline std::size_t bucketOf(std::uint64_t fraction) {
    const auto at = static_cast<std::size_t>(std::bit_cast<double>(fraction) * BUCKETS);
    return at < BUCKETS ? at : BUCKETS - 1;
}

double weightSum(const std::vector<double>& weights) {
    double sum = 0;
    for (double w : weights) sum += w;
    return sum;
}

// `sum` is weightSum(weights): many totals split over the same weights add them up once.
void splitInto(Yen total, const std::vector<double>& weights, double sum, std::vector<Yen>& out,
               SplitScratch& scratch) {
    const std::size_t n = weights.size();
    out.assign(n, 0);
    if (sum <= 0 || total <= 0) return;
    if (n == 1 && total <= (Yen{1} << 53)) {
        out[0] = total;  // the floor of total × w / w, and the leftover yen if any
        return;
    }

    // A fraction is in [0, 1): the bits of such doubles order as the numbers do (−0 made +0),
    // so they are compared as integers, without the floating-point compare's extra branches.
    auto& fractions = scratch.fractions;
    fractions.resize(n);
    Yen assigned = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double exact = static_cast<double>(total) * weights[i] / sum;
        // floor() without the library call: truncate, then step down below zero.
        Yen base = static_cast<Yen>(exact);
        if (static_cast<double>(base) > exact) --base;
        out[i] = base;
        assigned += base;
        fractions[i] = std::bit_cast<std::uint64_t>((exact - static_cast<double>(base)) + 0.0);
    }
    Yen leftover = total - assigned;
    if (leftover <= 0) return;
    if (n <= 2) {
        // Most orders have one or two lines: the same order as the sort below, without it.
        const bool secondFirst = n == 2 && fractions[1] > fractions[0];
        const std::size_t order[2] = {secondFirst ? 1u : 0u, secondFirst ? 0u : 1u};
        for (std::size_t k = 0; leftover > 0; k = (k + 1) % n) {
            ++out[order[k]];
            --leftover;
        }
        return;
    }
    if (leftover < static_cast<Yen>(n)) {
        // Each of the `leftover` largest fractions takes one yen, equal fractions the earlier
        // position first: every fraction above the leftover-th largest, then the earliest
        // ones equal to it. Finding that one needs no sort.
        // The fractions are counted into 256 ranges of [0, 1) first; only the range that holds
        // the threshold is searched.
        std::array<std::uint32_t, BUCKETS> counts{};
        for (std::size_t i = 0; i < n; ++i) ++counts[bucketOf(fractions[i])];
        std::size_t bucket = BUCKETS;
        Yen above = 0;  // fractions in higher ranges
        while (above + counts[bucket - 1] < leftover) above += counts[--bucket];
        --bucket;
        auto& selection = scratch.selection;
        selection.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (bucketOf(fractions[i]) == bucket) selection.push_back(fractions[i]);
        const auto nth = selection.begin() + (leftover - above - 1);
        std::nth_element(selection.begin(), nth, selection.end(), std::greater<>());
        const std::uint64_t threshold = *nth;
        // Without a branch: about half the fractions are above, in no order a guess can follow.
        for (std::size_t i = 0; i < n; ++i) {
            const bool up = fractions[i] > threshold;
            out[i] += up;
            leftover -= up;
        }
        for (std::size_t i = 0; leftover > 0; ++i) {
            if (fractions[i] == threshold) {
                ++out[i];
                --leftover;
            }
        }
        return;
    }
    // Largest fraction first; equal fractions keep their position order.
    auto& order = scratch.order;
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return fractions[a] > fractions[b]; });
    for (std::size_t k = 0; leftover > 0; k = (k + 1) % n) {
        ++out[order[k]];
        --leftover;
    }
}

void splitInto(Yen total, const std::vector<double>& weights, std::vector<Yen>& out,
               SplitScratch& scratch) {
    splitInto(total, weights, weightSum(weights), out, scratch);
}

struct Splitter {
    std::vector<Yen> parts;
    SplitScratch scratch;
    const std::vector<Yen>& operator()(Yen total, const std::vector<double>& weights) {
        splitInto(total, weights, parts, scratch);
        return parts;
    }
};

// The allocation weights of `method`, aligned with `rows` (`index`: product id → row).
void fillWeights(AllocationMethod method, const std::vector<ProductSalesRow>& rows,
                 const std::unordered_map<RecordId, std::size_t>& index,
                 const AllocationRatios& ratios, std::vector<double>& weights) {
    weights.assign(rows.size(), 0.0);
    switch (method) {
        case AllocationMethod::Revenue:
            for (std::size_t i = 0; i < rows.size(); ++i)
                weights[i] = static_cast<double>(rows[i].revenue);
            break;
        case AllocationMethod::Quantity:
            for (std::size_t i = 0; i < rows.size(); ++i)
                weights[i] = static_cast<double>(rows[i].quantity);
            break;
        case AllocationMethod::Manual:
            for (const auto& [key, ratio] : ratios) {
                // A key names a product only in its plain decimal form ("7", not "07").
                RecordId id = 0;
                const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
                if (error != std::errc() || end != key.data() + key.size() ||
                    std::to_string(id) != key)
                    continue;
                if (auto it = index.find(id); it != index.end()) weights[it->second] = ratio;
            }
            break;
        case AllocationMethod::None:
            break;
    }
}

// Each line of the orders that count in `range`, with its share of the order's discount
// and payment fee (split over the lines by their subtotals).
template <typename OnLine>
void forEachCountedLine(const DataSnapshot& data, const DateRange& range, OnLine&& onLine) {
    std::vector<double> subtotals;
    Splitter splitDiscount, splitFee;
    const std::vector<Order>& orders = data.orders;
    for (std::size_t k = 0; k < orders.size(); ++k) {
        prefetchLinesAhead(orders, k);
        const Order& order = orders[k];
        if (!isInRange(order.orderDate, range) || !isRevenueStatus(order.status)) continue;
        subtotals.clear();
        for (const OrderItem& item : order.items)
            subtotals.push_back(static_cast<double>(item.quantity * item.unitPrice));
        const auto& discounts = splitDiscount(order.discount, subtotals);
        const auto& fees = splitFee(order.paymentFee, subtotals);
        for (std::size_t i = 0; i < order.items.size(); ++i)
            onLine(order.items[i], discounts[i], fees[i], order.orderDate);
    }
}

}  // namespace

std::vector<Yen> splitByLargestRemainder(Yen total, const std::vector<double>& weights) {
    Splitter split;
    return split(total, weights);
}

ProductSaleLines productSaleLines(const DataSnapshot& data, const DateRange& range) {
    ProductSaleLines out;
    forEachCountedLine(
        data, range, [&](const OrderItem& item, Yen discount, Yen fee, std::string_view day) {
            auto [it, inserted] = out.byProduct.try_emplace(item.productId);
            if (inserted) out.order.push_back(item.productId);
            std::optional<Yen> filed;
            if (data.filed.costsFor(day)) filed = data.unitCostOn(item.productId, day);
            it->second.push_back(
                {item.productId, item.quantity, item.unitPrice, discount, fee, filed});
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
    std::unordered_map<RecordId, std::size_t> index;
    for (std::size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].productId, i);
    std::vector<double> weights;
    fillWeights(method, rows, index, ratios, weights);
    Splitter split;
    const std::vector<Yen>& parts = split(amount, weights);
    std::unordered_map<RecordId, Yen> shares;
    for (std::size_t i = 0; i < rows.size(); ++i) shares[rows[i].productId] = parts[i];
    return shares;
}

namespace {

// Each product's share of the range's common expenses, added to `common` (aligned with
// `rows`). Expenses split by revenue or by pieces share one weight list per method, so equal
// amounts split equally: each distinct amount is split once and its shares counted as often
// as it occurs. Manual ratios are read per expense.
void addCommonShares(const DataSnapshot& data, const DateRange& range,
                     const std::vector<ProductSalesRow>& rows,
                     const std::unordered_map<RecordId, std::size_t>& index,
                     std::vector<Yen>& common) {
    std::vector<std::pair<AllocationMethod, Yen>> shared;  // revenue or quantity
    std::vector<double> weights;
    SplitScratch scratch;
    std::vector<Yen> parts;
    for (const Expense& expense : data.expenses) {
        if (!expense.isCommon || !isInRange(expense.expenseDate, range) || paysForLot(expense))
            continue;
        if (expense.amount <= 0) continue;
        if (expense.allocationMethod == AllocationMethod::Revenue ||
            expense.allocationMethod == AllocationMethod::Quantity) {
            shared.emplace_back(expense.allocationMethod, expense.amount);
        } else if (expense.allocationMethod == AllocationMethod::Manual) {
            fillWeights(AllocationMethod::Manual, rows, index, expense.allocationRatios, weights);
            splitInto(expense.amount, weights, parts, scratch);
            for (std::size_t i = 0; i < rows.size(); ++i) common[i] += parts[i];
        }
    }
    std::sort(shared.begin(), shared.end());
    std::vector<double> byRevenue, byQuantity;
    fillWeights(AllocationMethod::Revenue, rows, index, {}, byRevenue);
    fillWeights(AllocationMethod::Quantity, rows, index, {}, byQuantity);
    const double revenueSum = weightSum(byRevenue);
    const double quantitySum = weightSum(byQuantity);
    for (std::size_t start = 0; start < shared.size();) {
        std::size_t end = start;
        while (end < shared.size() && shared[end] == shared[start]) ++end;
        const auto [method, amount] = shared[start];
        const bool byRevenueShare = method == AllocationMethod::Revenue;
        splitInto(amount, byRevenueShare ? byRevenue : byQuantity,
                  byRevenueShare ? revenueSum : quantitySum, parts, scratch);
        const auto times = static_cast<Yen>(end - start);
        for (std::size_t i = 0; i < rows.size(); ++i) common[i] += parts[i] * times;
        start = end;
    }
}

struct SaleTotals {
    std::int64_t quantity = 0;
    Yen gross = 0;  // quantity × unit price
    Yen discounts = 0;
    Yen fees = 0;
    // The pieces of filed periods and the cost filed for them; the others carry today's.
    std::int64_t filedQuantity = 0;
    Yen filedCost = 0;
};

ProductProfit profitOf(RecordId productId, const SaleTotals& t, Yen unitCost, Yen commonShare) {
    ProductProfit p;
    p.productId = productId;
    p.quantity = t.quantity;
    p.revenue = t.gross - t.discounts;
    p.avgUnitPrice =
        roundHalfUp(safeRatio(static_cast<double>(p.revenue), static_cast<double>(p.quantity)));
    p.cogs = t.filedCost + (p.quantity - t.filedQuantity) * unitCost;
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
        if (line.filedUnitCost) {
            t.filedQuantity += line.quantity;
            t.filedCost += line.quantity * *line.filedUnitCost;
        }
    }
    return profitOf(lines.empty() ? -1 : lines.front().productId, t, unitCost, commonShare);
}

std::vector<ProductProfit> productProfitability(const DataSnapshot& data, const DateRange& range) {
    // One pass over the orders: each product's totals and its allocation weights, in order
    // of first appearance (the same figures productSaleLines and productSalesRows give).
    std::vector<ProductSalesRow> rows;            // goods and pieces: also the allocation weights
    std::vector<std::pair<Yen, Yen>> deductions;  // discount and fee shares, by row
    std::vector<std::pair<std::int64_t, Yen>> filed;  // pieces and cost of filed periods
    std::unordered_map<RecordId, std::size_t> index;
    IdMemo<std::size_t> position;
    forEachCountedLine(
        data, range, [&](const OrderItem& item, Yen discount, Yen fee, std::string_view day) {
            const std::size_t at = position.get(item.productId, [&](RecordId id) {
                auto [it, inserted] = index.try_emplace(id, rows.size());
                if (inserted) {
                    rows.push_back({id, 0, 0});
                    deductions.emplace_back(0, 0);
                    filed.emplace_back(0, 0);
                }
                return it->second;
            });
            ProductSalesRow& row = rows[at];
            row.revenue += item.quantity * item.unitPrice;
            row.quantity += item.quantity;
            deductions[at].first += discount;
            deductions[at].second += fee;
            if (data.filed.costsFor(day)) {
                filed[at].first += item.quantity;
                filed[at].second += item.quantity * data.unitCostOn(item.productId, day);
            }
        });
    std::vector<Yen> common(rows.size(), 0);
    addCommonShares(data, range, rows, index, common);
    std::vector<ProductProfit> result;
    result.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProductSalesRow& row = rows[i];
        const SaleTotals totals{row.quantity,         row.revenue,    deductions[i].first,
                                deductions[i].second, filed[i].first, filed[i].second};
        result.push_back(
            profitOf(row.productId, totals, data.unitCostOf(row.productId), common[i]));
    }
    return result;
}

}  // namespace korvela::domain
