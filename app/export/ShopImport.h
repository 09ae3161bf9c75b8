#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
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
    std::string shopId;  // the export's own order id ("Id"); empty when the file has none
    std::string date;    // YYYY-MM-DD; empty when the file's date cannot be read
    std::string customer;
    std::string sku;
    std::string itemName;
    // 0 for a row that carries no item (its order-level values still count when it is
    // the order's first row).
    std::int64_t quantity = 0;
    double price = 0;
    double discount = 0;  // ≥ 0
    double shipping = 0;
    std::string financialStatus;
    std::string currency;
    double refunded = 0;
    bool paymentTerms = false;    // payment terms with a balance still open
    bool unreadableText = false;  // a cell held bytes that are not text
    // The row carries its order's own values (a financial status): the first of its order.
    bool firstRow = false;
    // The Id cell held no plain number ("6.63424E+12"): a spreadsheet rewrote it, and it is
    // no identity.
    bool spreadsheetId = false;
    // Why the row's item cannot be stored as it stands ("数量が正しくありません（1.5）").
    std::vector<std::string> problems;
};

struct ShopifyItem {
    std::string sku;
    std::string name;
    std::int64_t quantity = 0;
    double unitPrice = 0;
};

struct ShopifyOrder {
    std::string orderNumber;
    std::string shopId;  // the shop's own identity of the order; empty when the file has none
    std::string date;    // empty when unreadable
    std::string customer;
    double shipping = 0;
    double discount = 0;
    std::string status;  // "paid", "pending", "refunded", "voided" or "expired"
    std::string currency;
    double partlyRefunded = 0;  // of a partially refunded order, booked as a discount
    bool unreadableText = false;
    std::vector<ShopifyItem> items;
    std::vector<std::string> problems;  // of its rows; such an order is not stored
    bool spreadsheetId = false;         // its Id was rewritten by a spreadsheet
    int repeats = 0;                    // times the file holds its rows again (taken once)
};

// An order of the file that is not stored, and why (every reason, joined by "、").
struct UnstoredOrder {
    std::string orderNumber;
    std::string reason;
    bool refunded = false;  // not stored because the shop refunded it: nothing to fix
};

// A stored shop order the file brings news of: paid now, refunded, or refunded further.
struct UpdatedOrder {
    std::string orderNumber;
    std::string change;  // "保留 → 支払済", "値引 ¥500 → ¥1,200"
};

// A shop order whose number an order of other origin already has: both are kept, the shop
// order under `storedAs`.
struct RenumberedOrder {
    std::string fileNumber;
    std::string storedAs;
};

struct NewProduct {
    std::string name;
    std::string sku;
    Yen price = 0;
};

// What an import stores, or would store: the orders added and their total, the orders whose
// number is there already, the orders it cannot store, the products it makes.
struct ImportResult {
    int orders = 0;
    int products = 0;
    int expenses = 0;
    Yen total = 0;
    std::vector<std::string> present;
    std::vector<UnstoredOrder> unstored;
    std::vector<NewProduct> newProducts;
    std::vector<UpdatedOrder> updated;
    std::vector<RenumberedOrder> renumbered;
    std::string encoding;  // how the file was read, for the preview
    // What the owner should know of the file itself: re-saved by a spreadsheet, orders that
    // stand in it twice.
    std::vector<std::string> notices;
    bool stopped = false;  // the owner stopped the import; what came before stays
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
// Asked between batches; true stops the import there.
using StopRequest = std::function<bool()>;
// Orders stored in one write transaction.
inline constexpr std::size_t IMPORT_BATCH = 500;

// A file the CSV reader refuses whole: a quote that never closes, a field too long to be
// one. The text says where, for the owner.
class CsvRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DecodedCsv {
    std::string text;
    std::string encoding;  // "UTF-8" or "Shift_JIS"
};
// The text of a CSV file: Shift_JIS (CP932), which Japanese spreadsheet programs write, when
// the file is not valid UTF-8 and reads as CP932 whole; otherwise UTF-8, with each invalid
// byte replaced (U+FFFD), so that one bad byte never garbles the rest.
DecodedCsv decodeCsv(const QByteArray& bytes);
std::string decodeCsvBytes(const QByteArray& bytes);

// Empty when the text has no data row or no "name" column. Throws CsvRefused.
std::vector<ShopifyLine> parseShopifyCsv(std::string_view text, const Progress& progress = {});
// The first yyyy-m-d (or with "/") in the text as YYYY-MM-DD; today's UTC date when none.
// The import itself never dates an order by the day it runs: see readShopDate.
std::string normalizeDate(std::string_view text,
                          const domain::Clock& clock = domain::systemClock());
// The first yyyy-m-d (or with "/") in the text as YYYY-MM-DD; nothing when none or when it
// is no date of the calendar.
std::optional<std::string> readShopDate(std::string_view text);
std::vector<ShopifyOrder> groupShopifyOrders(const std::vector<ShopifyLine>& lines);
// What importShopifyOrders would do now, without storing anything.
ImportResult previewShopifyImport(db::Db& db, const std::vector<ShopifyOrder>& orders);
// Stores each order that can be stored and is not there yet, with the products it makes,
// IMPORT_BATCH orders a transaction; an order is whole or absent. Throws ImportStopped at
// an order that fails to store (the orders before it stay). Stops between batches when
// `stop` says so, with `stopped` set.
ImportResult importShopifyOrders(db::Db& db, const std::vector<ShopifyOrder>& orders,
                                 const Progress& progress = {}, const StopRequest& stop = {});

}  // namespace korvela::exports
