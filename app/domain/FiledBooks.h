#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Records.h"

namespace korvela::domain {

// What setting the closing day files, so that a year already filed never moves: the unit cost
// each product's sales of a closed period carried, and each closed fiscal year's closing stock
// as it was shown. Later edits of cost items, cost methods or the valuation method leave them.

struct ClosingStockRow {
    RecordId productId = 0;
    std::int64_t quantity = 0;
    Yen unitCost = 0;
    Yen value = 0;             // 0 where the quantity is below zero
    bool costMissing = false;  // neither a lot on or before the day nor cost items: "原価未設定"
    bool negative = false;     // more sold than came in: counted as 0
};

struct ClosingStock {
    std::vector<ClosingStockRow> rows;  // products with stock other than 0, in list order
    Yen total = 0;
};

// The unit costs of the sales dated after the period before and on or before `through`.
struct FiledCosts {
    std::string through;
    std::unordered_map<RecordId, Yen> unitCosts;
};

struct FiledYear {
    std::string start;
    std::string end;
    std::string method;  // "latest" or "average": the valuation it was filed under
    ClosingStock stock;
};

struct FiledBooks {
    std::vector<FiledCosts> costs;  // by `through`, earliest first
    std::vector<FiledYear> years;   // by `end`, earliest first

    bool empty() const { return costs.empty() && years.empty(); }
    // The costs a sale of `day` carried; null for a day after every filed period.
    const FiledCosts* costsFor(std::string_view day) const {
        if (costs.empty() || day.substr(0, 10) > std::string_view(costs.back().through))
            return nullptr;
        for (const FiledCosts& period : costs)
            if (day.substr(0, 10) <= std::string_view(period.through)) return &period;
        return nullptr;
    }
    // Whether the last closing filed a cost for the product's sales.
    bool filedCostOf(RecordId productId) const {
        return !costs.empty() && costs.back().unitCosts.contains(productId);
    }
    const FiledYear* year(std::string_view start, std::string_view end) const {
        for (const FiledYear& y : years)
            if (y.start == start && y.end == end) return &y;
        return nullptr;
    }
};

// The shared setting that holds them, beside the closing day.
inline constexpr std::string_view FILED_BOOKS_KEY = "filed_books";

}  // namespace korvela::domain
