#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Clock.h"
#include "Records.h"

namespace korvela::db {
class Db;
}

// Reading the online shop's order export and storing its orders.
namespace korvela::exports {

// One data row of the shop's CSV.
struct ShopifyLine {
    std::string orderName;
    std::string date;  // YYYY-MM-DD
    std::string customer;
    std::string sku;
    std::int64_t quantity = 0;  // ≥ 1
    double price = 0;
    double discount = 0;  // ≥ 0
    double shipping = 0;
    std::string financialStatus;
};

struct ShopifyItem {
    std::string sku;
    std::int64_t quantity = 0;
    double unitPrice = 0;
};

struct ShopifyOrder {
    std::string orderNumber;
    std::string date;
    std::string customer;
    double shipping = 0;
    double discount = 0;
    std::string status;  // "paid" or "refunded"
    std::vector<ShopifyItem> items;
};

struct ImportResult {
    int orders = 0;
    int products = 0;
    int expenses = 0;
};

// An import that stopped at an order it could not store; what came before it stays.
class ImportStopped : public std::runtime_error {
public:
    ImportStopped(const std::string& message, std::string orderNumber, ImportResult stored)
        : std::runtime_error(message), orderNumber(std::move(orderNumber)), stored(stored) {}
    std::string orderNumber;
    ImportResult stored;
};

// How far a long step has come: done of total.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// The text of a CSV file: UTF-8 when it is valid UTF-8, otherwise Shift_JIS (CP932), which
// Japanese spreadsheet programs write.
std::string decodeCsvBytes(const QByteArray& bytes);

// Empty when the text has no data row or no "name" column.
std::vector<ShopifyLine> parseShopifyCsv(std::string_view text, const Progress& progress = {},
                                         const domain::Clock& clock = domain::systemClock());
// The first yyyy-m-d (or with "/") in the text as YYYY-MM-DD; today's UTC date when none.
std::string normalizeDate(std::string_view text,
                          const domain::Clock& clock = domain::systemClock());
std::vector<ShopifyOrder> groupShopifyOrders(const std::vector<ShopifyLine>& lines);
// Stores the orders, creating products for unknown SKUs. Throws ImportStopped at the first
// order that cannot be stored.
ImportResult importShopifyOrders(db::Db& db, const std::vector<ShopifyOrder>& orders,
                                 const Progress& progress = {});

}  // namespace korvela::exports
