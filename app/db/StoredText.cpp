/*
 * Turns the closed sets of values into the texts the database stores and back. Each set has one
 * constexpr table of pairs, and the public functions only pick the table and hand it to textOf or
 * valueOf, so both directions read the same pairs and cannot drift apart. A lookup without a match
 * gives an empty text or an empty optional instead of throwing, which leaves the fallback to the
 * caller.
 */
#include "StoredText.h"

#include <array>
#include <utility>

namespace korvela::db {

namespace {

// N has to equal the number of rows. One too small does not compile, but one too large does: the
// spare pairs at the end are zero-initialised, and valueOf would then find an empty text there.
template <typename E, std::size_t N>
using Texts = std::array<std::pair<E, std::string_view>, N>;

constexpr Texts<CostMethod, 3> COST_METHODS = {{{CostMethod::PerUnit, "per_unit"},
                                                {CostMethod::Weighted, "weighted"},
                                                {CostMethod::Both, "both"}}};
constexpr Texts<OrderStatus, 4> ORDER_STATUSES = {{{OrderStatus::Pending, "pending"},
                                                   {OrderStatus::Paid, "paid"},
                                                   {OrderStatus::Refunded, "refunded"},
                                                   {OrderStatus::Cancelled, "cancelled"}}};
constexpr Texts<CategoryKind, 2> CATEGORY_KINDS = {
    {{CategoryKind::Fixed, "fixed"}, {CategoryKind::Variable, "variable"}}};
constexpr Texts<AllocationMethod, 4> ALLOCATION_METHODS = {
    {{AllocationMethod::Revenue, "revenue"},
     {AllocationMethod::Quantity, "quantity"},
     {AllocationMethod::Manual, "manual"},
     {AllocationMethod::None, "none"}}};
constexpr Texts<StockMovement, 6> STOCK_MOVEMENTS = {{{StockMovement::In, "in"},
                                                      {StockMovement::Return, "return"},
                                                      {StockMovement::Damage, "damage"},
                                                      {StockMovement::Sample, "sample"},
                                                      {StockMovement::Adjustment, "adjustment"},
                                                      {StockMovement::Household, "household"}}};

// The first match wins. An enumerator without a row compiles and comes out as an empty text, so a
// new value needs its row in the table above.
template <typename E, std::size_t N>
std::string_view textOf(const Texts<E, N>& table, E value) {
    for (const auto& [v, text] : table)
        if (v == value) return text;
    return {};
}

// The comparison is exact, case included: "paid" gives OrderStatus::Paid, while "Paid" gives
// nullopt.
template <typename E, std::size_t N>
std::optional<E> valueOf(const Texts<E, N>& table, std::string_view text) {
    for (const auto& [v, t] : table)
        if (t == text) return v;
    return std::nullopt;
}

}  // namespace

std::string_view storedText(CostMethod value) {
    return textOf(COST_METHODS, value);
}
std::string_view storedText(OrderStatus value) {
    return textOf(ORDER_STATUSES, value);
}
std::string_view storedText(CategoryKind value) {
    return textOf(CATEGORY_KINDS, value);
}
std::string_view storedText(AllocationMethod value) {
    return textOf(ALLOCATION_METHODS, value);
}
std::string_view storedText(StockMovement value) {
    return textOf(STOCK_MOVEMENTS, value);
}

std::optional<CostMethod> costMethodFromText(std::string_view text) {
    return valueOf(COST_METHODS, text);
}
std::optional<OrderStatus> orderStatusFromText(std::string_view text) {
    return valueOf(ORDER_STATUSES, text);
}
std::optional<CategoryKind> categoryKindFromText(std::string_view text) {
    return valueOf(CATEGORY_KINDS, text);
}
std::optional<AllocationMethod> allocationMethodFromText(std::string_view text) {
    return valueOf(ALLOCATION_METHODS, text);
}
std::optional<StockMovement> stockMovementFromText(std::string_view text) {
    return valueOf(STOCK_MOVEMENTS, text);
}

}  // namespace korvela::db
