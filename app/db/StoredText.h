#pragma once

#include <optional>
#include <string_view>

#include "Records.h"

// The texts the database stores for the closed sets of values (the schema checks them).
// Only the database layer, and formats that carry the stored texts (sync payloads,
// backups, exports), convert; everything else works with the enums.
namespace korvela::db {

std::string_view storedText(CostMethod value);
std::string_view storedText(OrderStatus value);
std::string_view storedText(CategoryKind value);
std::string_view storedText(AllocationMethod value);
std::string_view storedText(StockMovement value);

std::optional<CostMethod> costMethodFromText(std::string_view text);
std::optional<OrderStatus> orderStatusFromText(std::string_view text);
std::optional<CategoryKind> categoryKindFromText(std::string_view text);
std::optional<AllocationMethod> allocationMethodFromText(std::string_view text);
std::optional<StockMovement> stockMovementFromText(std::string_view text);

}  // namespace korvela::db
