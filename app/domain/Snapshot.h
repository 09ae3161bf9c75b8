#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FiledBooks.h"
#include "Records.h"

namespace korvela::domain {

// One consistent copy of every loaded record list with the maps derived from them. Every
// figure of the application is computed from one of these; nothing here changes it.
struct DataSnapshot {
    std::vector<Product> products;
    std::map<RecordId, std::vector<ProductCostItem>> costItemsByProduct;
    std::map<RecordId, std::vector<ProductionBatch>> batchesByProduct;
    std::unordered_map<RecordId, Yen> unitCosts;
    // Order date descending, then id descending. Their lines are the sale lines too
    // (SaleLines.h): the books hold them once.
    std::vector<Order> orders;
    std::unordered_map<RecordId, std::int64_t> soldByProduct;
    std::vector<Expense> expenses;  // expense date descending, then id descending
    std::vector<ExpenseCategory> categories;
    std::vector<InventoryEntry> inventoryEntries;
    std::vector<Draw> draws;  // draw date descending, then id descending
    SharedSettings sharedSettings;
    FiledBooks filed;  // read from sharedSettings
    std::vector<BackupRecord> backups;

    // 0 for archived or unknown products.
    Yen unitCostOf(RecordId productId) const {
        auto it = unitCosts.find(productId);
        return it == unitCosts.end() ? 0 : it->second;
    }
    // The unit cost a sale of `day` carries: the one filed when its period was closed, else
    // today's.
    Yen unitCostOn(RecordId productId, std::string_view day) const {
        if (const FiledCosts* period = filed.costsFor(day)) {
            const auto it = period->unitCosts.find(productId);
            if (it != period->unitCosts.end()) return it->second;
        }
        return unitCostOf(productId);
    }
    std::int64_t soldOf(RecordId productId) const {
        auto it = soldByProduct.find(productId);
        return it == soldByProduct.end() ? 0 : it->second;
    }
};

// Each order's lines live in an allocation of their own: a loop over the orders asks for a
// later order's lines early, so that they are in the cache when the loop arrives there.
inline void prefetchLinesAhead(const std::vector<Order>& orders, std::size_t k) {
    constexpr std::size_t AHEAD = 24;
    if (k + AHEAD < orders.size()) __builtin_prefetch(orders[k + AHEAD].items.data());
}

// A direct-mapped memo in front of a look-up by record id. A data set has few products, so
// they mostly keep a slot of their own and a figure's loop over every order line rarely
// reaches the hash map behind (whose look-up costs a division).
template <typename Value>
class IdMemo {
public:
    IdMemo() : m_slots(SLOTS) {}

    template <typename Lookup>
    Value get(RecordId id, Lookup&& lookup) {
        Slot& slot =
            m_slots[(static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ULL) >> (64 - SLOT_BITS)];
        if (!slot.filled || slot.id != id) slot = {id, lookup(id), true};
        return slot.value;
    }

private:
    static constexpr int SLOT_BITS = 10;
    static constexpr std::size_t SLOTS = std::size_t{1} << SLOT_BITS;
    struct Slot {
        RecordId id = 0;
        Value value{};
        bool filled = false;
    };
    std::vector<Slot> m_slots;
};

// DataSnapshot::unitCostOf behind an IdMemo.
class UnitCosts {
public:
    explicit UnitCosts(const DataSnapshot& data) : m_data(data) {}
    Yen operator()(RecordId productId) {
        return m_memo.get(productId, [this](RecordId id) { return m_data.unitCostOf(id); });
    }
    // A sale of a filed period carries the cost filed for it.
    Yen operator()(RecordId productId, std::string_view day) {
        if (m_data.filed.costsFor(day)) return m_data.unitCostOn(productId, day);
        return (*this)(productId);
    }

private:
    const DataSnapshot& m_data;
    IdMemo<Yen> m_memo;
};

}  // namespace korvela::domain
