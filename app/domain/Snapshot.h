#pragma once

#include <map>
#include <unordered_map>
#include <vector>

#include "Records.h"

namespace korvela::domain {

// One consistent copy of every loaded record list with the maps derived from them. Every
// figure of the application is computed from one of these; nothing here changes it.
struct DataSnapshot {
    std::vector<Product> products;
    std::map<RecordId, std::vector<ProductCostItem>> costItemsByProduct;
    std::map<RecordId, std::vector<ProductionBatch>> batchesByProduct;
    std::unordered_map<RecordId, Yen> unitCosts;
    std::vector<Order> orders;  // order date descending, then id descending
    std::vector<SaleLine> saleLines;
    std::unordered_map<RecordId, std::int64_t> soldByProduct;
    std::vector<Expense> expenses;  // expense date descending, then id descending
    std::vector<ExpenseCategory> categories;
    std::vector<InventoryEntry> inventoryEntries;
    std::vector<Draw> draws;  // draw date descending, then id descending
    SharedSettings sharedSettings;
    std::vector<BackupRecord> backups;

    // 0 for archived or unknown products.
    Yen unitCostOf(RecordId productId) const {
        auto it = unitCosts.find(productId);
        return it == unitCosts.end() ? 0 : it->second;
    }
    std::int64_t soldOf(RecordId productId) const {
        auto it = soldByProduct.find(productId);
        return it == soldByProduct.end() ? 0 : it->second;
    }
};

}  // namespace korvela::domain
