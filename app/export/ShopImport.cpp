#include "ShopImport.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "ClosedBooks.h"
#include "CostModel.h"
#include "Csv.h"
#include "Database.h"
#include "Dates.h"
#include "Format.h"
#include "Numbers.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "StoredText.h"

namespace korvela::exports {

namespace {

// Trims white space of every kind from the shop's cells: ASCII, the byte-order mark, and the
// Unicode spaces (no-break, ideographic, the typographic widths, line separators).
std::string_view trimmed(std::string_view text) {
    static constexpr std::array<std::string_view, 20> WIDE{
        "\xEF\xBB\xBF", "\xC2\xA0",     "\xC2\x85",     "\xE3\x80\x80", "\xE1\x9A\x80",
        "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
        "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F"};
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
            text.remove_prefix(1);
            changed = true;
        }
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
            text.remove_suffix(1);
            changed = true;
        }
        for (std::string_view w : WIDE) {
            if (text.starts_with(w)) {
                text.remove_prefix(w.size());
                changed = true;
            }
            if (text.ends_with(w)) {
                text.remove_suffix(w.size());
                changed = true;
            }
        }
    }
    return text;
}

// The replacement character the decoder puts where bytes were not text.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string lowerKey(std::string_view sku) {
    return QString::fromUtf8(sku.data(), static_cast<qsizetype>(sku.size()))
        .toLower()
        .toStdString();
}

// A cell as the forms read a typed number (full-width digits, separators, yen signs);
// otherwise its digits, points and minus signs read as one decimal number; 0 otherwise.
double cellNumber(std::string_view cell) {
    const domain::TypedNumber typed = domain::readTypedNumber(cell);
    if (typed.status == domain::TypedNumber::Status::Number) return typed.value;
    std::string kept;
    for (char c : cell)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') kept += c;
    const double value = domain::numericReading(kept);
    return std::isnan(value) ? 0.0 : value;
}

using Column = std::optional<std::size_t>;

// Financial statuses of orders not paid yet.
const std::unordered_set<std::string> UNPAID_STATUSES = {"pending", "authorized", "partially_paid",
                                                         "unpaid"};

Column findColumn(const std::vector<std::string>& headers, std::string_view key) {
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (headers[i].find(key) != std::string::npos) return i;
    return std::nullopt;
}

Column exactColumn(const std::vector<std::string>& headers, std::string_view key) {
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (headers[i] == key) return i;
    return std::nullopt;
}

// The shop's own header first ("Name" before "Lineitem name"), then the first header that
// contains the key.
Column column(const std::vector<std::string>& headers, std::string_view key) {
    if (const Column exact = exactColumn(headers, key)) return exact;
    return findColumn(headers, key);
}

std::string_view cellAt(const std::vector<std::string>& row, Column column) {
    if (!column || *column >= row.size()) return {};
    return trimmed(row[*column]);
}

}  // namespace

DecodedCsv decodeCsv(const QByteArray& bytes) {
    // Checked a slice at a time, so that a large file is never held as UTF-16 whole; slices
    // end before a character's continuation bytes, so each is checked on its own.
    constexpr qsizetype SLICE = 1 << 20;
    bool valid = true;
    for (qsizetype at = 0; at < bytes.size() && valid;) {
        qsizetype end = std::min(at + SLICE, bytes.size());
        while (end < bytes.size() && end > at && (uchar(bytes[end]) & 0xC0) == 0x80) --end;
        // A slice of nothing but continuation bytes is invalid as it stands; it must still
        // move the check on.
        if (end == at) end = std::min(at + SLICE, bytes.size());
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString slice = utf8.decode(QByteArrayView(bytes).sliced(at, end - at));
        valid = !utf8.hasError();
        at = end;
    }
    if (valid) return {bytes.toStdString(), "UTF-8"};
    // Shift_JIS only when the whole file reads as Shift_JIS; a UTF-8 file with a bad byte
    // stays UTF-8, its bad bytes marked.
    QStringDecoder cp932("cp932", QStringDecoder::Flag::Stateless);
    const QString text = cp932.decode(bytes);
    if (!cp932.hasError() && !text.contains(QChar::ReplacementCharacter))
        return {text.toStdString(), "Shift_JIS"};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return {QString(utf8.decode(bytes)).toStdString(), "UTF-8"};
}

std::string decodeCsvBytes(const QByteArray& bytes) {
    return decodeCsv(bytes).text;
}

std::optional<std::string> readShopDate(std::string_view text) {
    const auto digits = [&](std::size_t at, std::size_t n) {
        if (at + n > text.size()) return false;
        for (std::size_t k = 0; k < n; ++k)
            if (!std::isdigit(static_cast<unsigned char>(text[at + k]))) return false;
        return true;
    };
    const auto separator = [&](std::size_t at) {
        return at < text.size() && (text[at] == '-' || text[at] == '/');
    };
    const auto padded = [&](std::size_t at, std::size_t n) {
        return (n == 1 ? "0" : "") + std::string(text.substr(at, n));
    };
    // The leftmost match of \d{4}[-/]\d{1,2}[-/]\d{1,2}, digits taken greedily.
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (!digits(i, 4) || !separator(i + 4)) continue;
        for (std::size_t month : {2, 1}) {
            const std::size_t day = i + 5 + month + 1;
            if (!digits(i + 5, month) || !separator(day - 1) || !digits(day, 1)) continue;
            const std::size_t dayLength = digits(day, 2) ? 2 : 1;
            std::string date = std::string(text.substr(i, 4)) + "-" + padded(i + 5, month) + "-" +
                               padded(day, dayLength);
            // 2026-02-30 or 0000-00-00 is no day an order was placed.
            const auto calendar = domain::parseDate(date);
            if (!calendar || int(calendar->year()) < 1) return std::nullopt;
            return date;
        }
    }
    return std::nullopt;
}

std::string normalizeDate(std::string_view text, const domain::Clock& clock) {
    return readShopDate(text).value_or(db::nowIso(clock).substr(0, 10));
}

std::vector<ShopifyLine> parseShopifyCsv(std::string_view text, const Progress& progress) {
    CsvReader reader(text, true);
    std::vector<std::string> headers;
    if (!reader.next(headers)) {
        if (reader.problem()) throw CsvRefused(*reader.problem());
        return {};
    }
    for (std::string& header : headers) header = lowerAscii(trimmed(header));

    const Column name = column(headers, "name");
    if (!name) return {};
    const Column id = exactColumn(headers, "id");
    const Column createdAt = column(headers, "created at");
    const Column status = column(headers, "financial status");
    // Real exports carry the buyer in "Billing Name" and the shipping amount in "Shipping".
    Column customer = findColumn(headers, "customer");
    if (!customer) customer = exactColumn(headers, "billing name");
    const Column sku = column(headers, "lineitem sku");
    const Column itemName = column(headers, "lineitem name");
    const Column quantity = column(headers, "lineitem quantity");
    const Column price = column(headers, "lineitem price");
    const Column discount = column(headers, "discount amount");
    Column shipping = findColumn(headers, "shipping rate");
    if (!shipping) shipping = exactColumn(headers, "shipping");
    const Column currency = column(headers, "currency");
    const Column refunded = column(headers, "refunded amount");
    const Column terms = column(headers, "payment terms name");
    const Column outstanding = column(headers, "outstanding balance");

    // Only what the import reads is held to the field limit.
    std::vector<bool> read(headers.size(), false);
    for (const Column c : {name, id, createdAt, status, customer, sku, itemName, quantity, price,
                           discount, shipping, currency, refunded, terms, outstanding})
        if (c) read[*c] = true;
    reader.limitColumns(read);
    // A line with every column and an order's name and date is a row of its own: a quoted
    // field running over it was opened by a stray quote.
    reader.recordStart([&, columns = headers.size()](std::string_view next) {
        std::vector<std::string> cells;
        CsvReader line(next);
        if (!line.next(cells) || cells.size() != columns) return false;
        if (trimmed(cells[*name]).empty()) return false;
        return createdAt ? readShopDate(cells[*createdAt]).has_value()
                         : trimmed(cells[*name]).starts_with('#');
    });

    std::vector<ShopifyLine> lines;
    std::vector<std::string> row;
    std::int64_t rows = 0;
    while (reader.next(row)) {
        if (++rows % 2048 == 0 && progress)
            progress(static_cast<std::int64_t>(reader.progress() * 1000), 1000);
        // Beyond the quantity range stays beyond it (the order is then refused), never wraps.
        const double typedCount = cellNumber(cellAt(row, quantity));
        const std::int64_t count = typedCount > double(domain::MAX_QUANTITY)
                                       ? domain::MAX_QUANTITY + 1
                                       : domain::roundHalfUp(typedCount);
        ShopifyLine line;
        line.orderName = cellAt(row, name);
        line.shopId = cellAt(row, id);
        // The shop's ids are whole numbers; "6.63424E+12" is a spreadsheet's rounding of
        // one, shared by many orders.
        if (!line.shopId.empty() &&
            line.shopId.find_first_not_of("0123456789") != std::string::npos) {
            line.shopId.clear();
            line.spreadsheetId = true;
        }
        line.firstRow = status && !cellAt(row, status).empty();
        line.date = readShopDate(cellAt(row, createdAt)).value_or("");
        line.customer = cellAt(row, customer);
        line.sku = cellAt(row, sku);
        line.itemName = cellAt(row, itemName);
        // A row without a quantity carries no item, but may carry its order's values; a
        // quantity that is no whole number of pieces above 0 is listed, never rounded or
        // dropped.
        const std::string_view typedQuantity = cellAt(row, quantity);
        line.quantity = std::max<std::int64_t>(count, 0);
        if (!typedQuantity.empty() &&
            (!(typedCount >= 1) || typedCount != std::floor(typedCount))) {
            line.problems.push_back("数量が正しくありません（" + std::string(typedQuantity) + "）");
            line.quantity = 0;
        }
        line.price = cellNumber(cellAt(row, price));
        if (line.price < 0)
            line.problems.push_back("単価がマイナスです（" + std::string(cellAt(row, price)) +
                                    "）");
        line.discount = std::abs(cellNumber(cellAt(row, discount)));
        line.shipping = cellNumber(cellAt(row, shipping));
        if (line.shipping < 0)
            line.problems.push_back("送料がマイナスです（" + std::string(cellAt(row, shipping)) +
                                    "）");
        line.financialStatus = status ? std::string(cellAt(row, status)) : "paid";
        line.currency = cellAt(row, currency);
        line.refunded = std::abs(cellNumber(cellAt(row, refunded)));
        line.paymentTerms = !cellAt(row, terms).empty() && cellNumber(cellAt(row, outstanding)) > 0;
        for (const std::string& cell : row)
            if (cell.find(REPLACEMENT) != std::string::npos) line.unreadableText = true;
        lines.push_back(std::move(line));
    }
    if (reader.problem()) throw CsvRefused(*reader.problem());
    // A text with a header and no data row is not usable either.
    if (rows == 0) return {};
    return lines;
}

std::vector<ShopifyOrder> groupShopifyOrders(const std::vector<ShopifyLine>& lines) {
    std::vector<ShopifyOrder> orders;
    std::unordered_map<std::string, std::size_t> byKey;
    std::string repeating;  // the order whose rows stand in the file again, while they last
    std::vector<std::string> firstRows;  // each order's first row, as a key of its cells
    const auto cellsOf = [](const ShopifyLine& l) {
        Json cells = Json::array({l.orderName, l.shopId, l.date, l.customer, l.sku, l.itemName,
                                  l.quantity, l.price, l.discount, l.shipping, l.financialStatus,
                                  l.currency, l.refunded, l.problems});
        return cells.dump();
    };
    for (const ShopifyLine& line : lines) {
        std::string key =
            line.orderName.empty() ? "#IMPORT-" + line.date + "-" + line.sku : line.orderName;
        if (key != repeating) repeating.clear();
        if (!repeating.empty()) continue;
        // An order's first row once more, cell for cell: exports pasted together. Its rows
        // are taken once.
        if (const auto known = byKey.find(key);
            known != byKey.end() && line.firstRow && firstRows[known->second] == cellsOf(line)) {
            ++orders[known->second].repeats;
            repeating = key;
            continue;
        }
        auto [it, added] = byKey.try_emplace(key, orders.size());
        if (added) firstRows.push_back(cellsOf(line));
        if (added) {
            // The order's values come from its first row, whether or not that row has an item.
            ShopifyOrder order;
            order.orderNumber = key.starts_with('#') ? key : "#" + key;
            order.shopId = line.shopId;
            order.date = line.date;
            order.customer = line.customer;
            order.shipping = line.shipping;
            order.discount = line.discount;
            order.currency = line.currency;
            const std::string status = lowerAscii(trimmed(line.financialStatus));
            if (status == "partially_refunded") {
                // The rest of the sale stays; what went back counts as a discount.
                order.status = "paid";
                order.partlyRefunded = line.refunded;
            } else if (status.find("refund") != std::string::npos) {
                order.status = "refunded";
            } else if (status == "voided" || status == "expired") {
                order.status = status;  // no money moved
            } else if (UNPAID_STATUSES.contains(status) || line.paymentTerms) {
                order.status = "pending";
            } else {
                order.status = "paid";
            }
            orders.push_back(std::move(order));
        }
        ShopifyOrder& order = orders[it->second];
        if (order.shopId.empty()) order.shopId = line.shopId;
        order.spreadsheetId = order.spreadsheetId || line.spreadsheetId;
        for (const std::string& problem : line.problems)
            if (std::find(order.problems.begin(), order.problems.end(), problem) ==
                order.problems.end())
                order.problems.push_back(problem);
        order.unreadableText = order.unreadableText || line.unreadableText;
        if (line.quantity > 0)
            order.items.push_back({line.sku, line.itemName, line.quantity, line.price});
    }
    // An order none of whose rows has an item was never a sale; one whose items could not be
    // read is listed with why.
    std::erase_if(orders, [](const ShopifyOrder& order) {
        return order.items.empty() && order.problems.empty();
    });
    return orders;
}

namespace {

// The import of preview and store alike: the same order by order decisions, writing only
// when `store` is set.
class ImportWalk {
public:
    ImportWalk(db::Db& db, bool store) : m_db(db), m_store(store), m_closed(db::closedThrough(db)) {
        for (const Product& product : db::listProducts(db)) {
            if (!product.sku.empty()) m_products.try_emplace(skuKey(product.sku), product.id);
            // A product made from an item name before has no SKU; prefer it over a namesake.
            const std::string byName = nameKey(product.name);
            if (product.sku.empty())
                m_products.insert_or_assign(byName, product.id);
            else
                m_products.try_emplace(byName, product.id);
        }
        for (const Json& row : db.select("SELECT order_number FROM orders"))
            m_numbers.insert(row["order_number"].get<std::string>());
        // The shop orders stored before, by the shop's own identity.
        for (const Json& row :
             db.select("SELECT id, order_number, order_date, status, discount, memo,"
                       " shop_order_id, shop_order_name FROM orders"
                       " WHERE shop_order_id IS NOT NULL OR shop_order_name IS NOT NULL")) {
            StoredShopOrder stored;
            stored.id = row["id"].get<RecordId>();
            stored.number = row["order_number"].get<std::string>();
            stored.status =
                db::orderStatusFromText(row["status"].is_string() ? row["status"].get<std::string>()
                                                                  : std::string())
                    .value_or(OrderStatus::Paid);
            stored.discount = row["discount"].is_number() ? row["discount"].get<Yen>() : 0;
            stored.memo = row["memo"].is_string() ? row["memo"].get<std::string>() : "";
            stored.orderDate =
                row["order_date"].is_string() ? row["order_date"].get<std::string>() : "";
            stored.shopId =
                row["shop_order_id"].is_string() ? row["shop_order_id"].get<std::string>() : "";
            const std::string shopName =
                row["shop_order_name"].is_string() ? row["shop_order_name"].get<std::string>() : "";
            const std::size_t at = m_stored.size();
            m_stored.push_back(std::move(stored));
            if (!m_stored[at].shopId.empty()) m_byShopId.try_emplace(m_stored[at].shopId, at);
            if (!shopName.empty()) m_byShopName.try_emplace(shopName, at);
        }
    }

    void order(const ShopifyOrder& order) {
        const std::string number =
            order.orderNumber.starts_with('#') ? order.orderNumber : "#" + order.orderNumber;
        // Already imported is a question of the shop's identity, never of the number: an
        // order entered in the app may carry the number the shop gives next.
        if (StoredShopOrder* stored = storedOf(order, number)) {
            update(*stored, order, number);
            return;
        }
        if (const std::vector<std::string> reasons = unstorable(order); !reasons.empty()) {
            std::string joined;
            for (const std::string& reason : reasons)
                joined += (joined.empty() ? "" : "、") + reason;
            result.unstored.push_back({number, joined, order.status == "refunded"});
            return;
        }
        // A number an order of other origin holds: both are kept, the shop's under another.
        std::string storedNumber = number;
        for (int n = 1; m_numbers.contains(storedNumber); ++n)
            storedNumber = number + "-Shopify" + (n == 1 ? "" : "-" + std::to_string(n));
        if (storedNumber != number) result.renumbered.push_back({number, storedNumber});

        OrderInput input;
        input.orderNumber = storedNumber;
        input.orderDate = order.date;
        input.status = order.status == "pending" ? OrderStatus::Pending : OrderStatus::Paid;
        input.channel = "Shopify";
        input.paymentMethod = "Shopify Payments";
        input.customerName = order.customer;
        input.shippingIncome = domain::roundHalfUp(order.shipping);
        input.discount = domain::roundHalfUp(order.discount + order.partlyRefunded);
        input.paymentFee = 0;
        input.memo = "Shopify CSVから取り込み";
        input.shopOrderId = order.shopId;
        input.shopOrderName = number;
        if (order.partlyRefunded > 0)
            input.memo +=
                " 一部返金 " + domain::formatYen(double(domain::roundHalfUp(order.partlyRefunded)));

        // Products made for this order join the map only once the order is stored.
        std::vector<std::pair<std::string, std::size_t>> made;
        std::vector<ProductInput> products;
        for (const ShopifyItem& item : order.items) {
            const std::string key = itemKey(item);
            std::optional<RecordId> id;
            if (const auto found = m_products.find(key); found != m_products.end() && !key.empty())
                id = found->second;
            else if (const auto same = std::find_if(made.begin(), made.end(),
                                                    [&](const auto& m) { return m.first == key; });
                     same != made.end())
                id = -static_cast<RecordId>(same->second) - 1;  // made earlier in this order
            else if (key.empty() && m_unnamed)
                id = *m_unnamed;
            if (!id) {
                ProductInput product;
                product.sku = item.sku;
                product.name = !item.name.empty()  ? item.name
                               : !item.sku.empty() ? item.sku
                                                   : std::string("Shopify商品");
                // As long as the product form takes a name.
                product.name = QString::fromStdString(product.name).left(120).toStdString();
                product.price = domain::roundHalfUp(item.unitPrice);
                product.memo = "Shopify CSVから自動作成";
                product.costMethod = CostMethod::PerUnit;
                product.isActive = true;
                made.emplace_back(key, products.size());
                id = -static_cast<RecordId>(products.size()) - 1;
                products.push_back(std::move(product));
            }
            input.items.push_back({*id, "", item.quantity, domain::roundHalfUp(item.unitPrice)});
        }

        // The record gate judges the order as a form's would be, before the owner is asked.
        if (const std::string problem = gateProblem(input, products); !problem.empty()) {
            result.unstored.push_back({number, problem, false});
            return;
        }
        std::vector<RecordId> ids(products.size(), 0);
        if (m_store) {
            // Within the batch's transaction, a savepoint: an order that fails leaves none
            // of its rows, and the orders before it stay.
            m_db.writeTransaction([&] {
                for (std::size_t i = 0; i < products.size(); ++i)
                    ids[i] = db::createProduct(m_db, products[i]);
                for (OrderItemInput& item : input.items)
                    if (item.productId < 0) item.productId = ids[std::size_t(-item.productId - 1)];
                db::createOrder(m_db, input);
            });
        } else {
            for (RecordId& id : ids) id = --m_standIn;  // a preview's products have no id
        }
        for (const auto& [key, index] : made) {
            if (key.empty())
                m_unnamed = ids[index];
            else
                m_products.emplace(key, ids[index]);
        }
        for (const ProductInput& product : products)
            result.newProducts.push_back({product.name, product.sku, product.price});
        m_numbers.insert(storedNumber);
        // A second order of the file under the same identity is the same order.
        const std::size_t at = m_stored.size();
        m_stored.push_back({0, storedNumber, order.shopId, input.status, input.discount, input.memo,
                            input.orderDate});
        if (!order.shopId.empty()) m_byShopId.try_emplace(order.shopId, at);
        m_byShopName.try_emplace(number, at);
        Yen goods = 0;
        for (const OrderItemInput& item : input.items) goods += item.quantity * item.unitPrice;
        result.total += goods - input.discount + input.shippingIncome;
        ++result.orders;
        result.products = static_cast<int>(result.newProducts.size());
    }

    ImportResult result;

private:
    static std::string skuKey(std::string_view sku) { return "sku:" + lowerKey(sku); }
    static std::string nameKey(std::string_view name) { return "name:" + lowerKey(trimmed(name)); }
    // By SKU, else by item name; empty for a line with neither.
    static std::string itemKey(const ShopifyItem& item) {
        if (!item.sku.empty()) return skuKey(item.sku);
        if (!trimmed(item.name).empty()) return nameKey(item.name);
        return {};
    }
    struct StoredShopOrder {
        RecordId id = 0;
        std::string number;
        std::string shopId;
        OrderStatus status = OrderStatus::Paid;
        Yen discount = 0;
        std::string memo;
        std::string orderDate;
    };

    // The stored order with the file order's identity: its Id when both have one, else its
    // Name (orders imported before the Id was kept have only that).
    StoredShopOrder* storedOf(const ShopifyOrder& order, const std::string& number) {
        if (!order.shopId.empty())
            if (const auto it = m_byShopId.find(order.shopId); it != m_byShopId.end())
                return &m_stored[it->second];
        if (const auto it = m_byShopName.find(number); it != m_byShopName.end()) {
            StoredShopOrder& stored = m_stored[it->second];
            if (order.shopId.empty() || stored.shopId.empty()) return &stored;
        }
        return nullptr;
    }

    // What the file says now of a stored order: paid at last, refunded, or refunded
    // further. Everything else about the stored order stays as the owner left it.
    void update(StoredShopOrder& stored, const ShopifyOrder& order, const std::string& number) {
        OrderStatus status = stored.status;
        if (order.status == "paid" && stored.status == OrderStatus::Pending)
            status = OrderStatus::Paid;
        if (order.status == "refunded" &&
            (stored.status == OrderStatus::Paid || stored.status == OrderStatus::Pending))
            status = OrderStatus::Refunded;
        Yen discount = stored.discount;
        std::string memo = stored.memo;
        const double refundedNow = order.discount + order.partlyRefunded;
        if (order.partlyRefunded > 0 && std::abs(refundedNow) <= double(domain::MAX_YEN) &&
            domain::roundHalfUp(refundedNow) > stored.discount) {
            discount = domain::roundHalfUp(refundedNow);
            const std::string note =
                " 一部返金 " + domain::formatYen(double(domain::roundHalfUp(order.partlyRefunded)));
            const auto at = memo.find(" 一部返金 ");
            memo = (at == std::string::npos ? memo : memo.substr(0, at)) + note;
        }
        if (status == stored.status && discount == stored.discount) {
            result.present.push_back(number);
            return;
        }
        std::string change;
        if (status != stored.status)
            change = std::string(domain::labelOf(domain::ORDER_STATUS_LABELS, stored.status)) +
                     " → " + std::string(domain::labelOf(domain::ORDER_STATUS_LABELS, status));
        if (discount != stored.discount)
            change += (change.empty() ? "" : "、") + std::string("値引 ") +
                      domain::formatYen(double(stored.discount)) + " → " +
                      domain::formatYen(double(discount));
        // The filed books keep the order as it was; the owner sees what the shop says now.
        if (db::inClosedBooks(m_closed, stored.orderDate)) {
            result.unstored.push_back({stored.number,
                                       "締め日（" + domain::formatDateJa(m_closed) +
                                           "）以前の注文のため、変更（" + change +
                                           "）を取り込みません",
                                       false});
            return;
        }
        if (m_store) db::updateShopOrderState(m_db, stored.id, status, discount, memo);
        stored.status = status;
        stored.discount = discount;
        stored.memo = memo;
        result.updated.push_back({stored.number, change});
    }

    static std::string gateProblem(const OrderInput& in, const std::vector<ProductInput>& made) {
        for (const ProductInput& p : made)
            if (const auto problem = db::recordProblem(
                    "products", {{"name", p.name}, {"sku", p.sku}, {"price", p.price}}))
                return "商品 " + p.name + ": " + *problem;
        if (const auto problem =
                db::recordProblem("orders", {{"order_number", in.orderNumber},
                                             {"order_date", in.orderDate},
                                             {"customer_name", in.customerName},
                                             {"shipping_income", in.shippingIncome},
                                             {"discount", in.discount}}))
            return *problem;
        for (const OrderItemInput& item : in.items)
            if (const auto problem = db::recordProblem(
                    "order_items", {{"quantity", item.quantity}, {"unit_price", item.unitPrice}}))
                return *problem;
        return {};
    }

    std::vector<std::string> unstorable(const ShopifyOrder& order) const {
        std::vector<std::string> reasons = order.problems;
        if (db::inClosedBooks(m_closed, order.date))
            reasons.push_back("締め日（" + domain::formatDateJa(m_closed) + "）以前の日付です");
        if (order.status == "refunded") reasons.push_back("返金済み");
        if (order.status == "voided") reasons.push_back("取り消し済み（voided）");
        if (order.status == "expired") reasons.push_back("期限切れ（expired）");
        if (order.date.empty()) reasons.push_back("日付を読めません");
        if (order.unreadableText) reasons.push_back("文字として読めないバイトを含みます");
        const std::string currency = lowerAscii(trimmed(order.currency));
        if (!currency.empty() && currency != "jpy")
            reasons.push_back("通貨が円ではありません（" + std::string(trimmed(order.currency)) +
                              "）");
        const auto tooLarge = [](double amount) {
            return !(std::abs(amount) <= double(domain::MAX_YEN));
        };
        bool quantityOver = false;
        bool amountOver =
            tooLarge(order.shipping) || tooLarge(order.discount + order.partlyRefunded);
        for (const ShopifyItem& item : order.items) {
            quantityOver = quantityOver || item.quantity > domain::MAX_QUANTITY;
            amountOver = amountOver || tooLarge(item.unitPrice) ||
                         tooLarge(item.unitPrice * double(item.quantity));
        }
        if (quantityOver) reasons.push_back("数量が上限（9,999,999）を超えています");
        if (amountOver) reasons.push_back("金額が上限（¥99,999,999,999）を超えています");
        return reasons;
    }

    db::Db& m_db;
    bool m_store;
    std::string m_closed;  // the closing day, empty while none
    std::unordered_map<std::string, RecordId> m_products;
    std::optional<RecordId> m_unnamed;  // the one "Shopify商品" of this import
    RecordId m_standIn = -(RecordId{1} << 40);
    std::unordered_set<std::string> m_numbers;
    std::vector<StoredShopOrder> m_stored;
    std::unordered_map<std::string, std::size_t> m_byShopId;
    std::unordered_map<std::string, std::size_t> m_byShopName;
};

}  // namespace

namespace {

std::vector<std::string> fileNotices(const std::vector<ShopifyOrder>& orders) {
    std::vector<std::string> notices;
    std::string twice;
    int repeated = 0;
    bool spreadsheet = false;
    for (const ShopifyOrder& order : orders) {
        spreadsheet = spreadsheet || order.spreadsheetId;
        if (order.repeats == 0) continue;
        if (++repeated <= 20) twice += (twice.empty() ? "" : "、") + order.orderNumber;
    }
    if (spreadsheet)
        notices.push_back(
            "このファイルは表計算ソフトで保存し直されています（注文のIDが「6.63424E+12」のような"
            "形に変わっています）。注文は注文番号（Name）で照合します。");
    if (repeated > 0)
        notices.push_back("同じ注文の行がファイルに2回以上あります（" + twice +
                          (repeated > 20 ? " ほか" + std::to_string(repeated - 20) + "件" : "") +
                          "）。1回分だけ取り込みます。");
    return notices;
}

}  // namespace

ImportResult previewShopifyImport(db::Db& db, const std::vector<ShopifyOrder>& orders) {
    ImportWalk walk(db, false);
    for (const ShopifyOrder& order : orders) walk.order(order);
    walk.result.notices = fileNotices(orders);
    return walk.result;
}

ImportResult importShopifyOrders(db::Db& db, const std::vector<ShopifyOrder>& orders,
                                 const Progress& progress, const StopRequest& stop) {
    ImportWalk walk(db, true);
    const std::int64_t total = static_cast<std::int64_t>(orders.size());
    std::size_t next = 0;
    while (next < orders.size()) {
        if (progress) progress(std::int64_t(next), total);
        if (stop && stop()) {
            walk.result.stopped = true;
            break;
        }
        // One write transaction per batch: a commit per order made a large export take
        // minutes. What a batch stored stays when a later order fails.
        std::optional<ImportStopped> failed;
        db.writeTransaction([&] {
            for (const std::size_t end = std::min(orders.size(), next + IMPORT_BATCH); next < end;
                 ++next) {
                try {
                    walk.order(orders[next]);
                } catch (const std::exception& error) {
                    failed.emplace(error.what(), orders[next].orderNumber, walk.result);
                    return;
                }
            }
        });
        if (failed) throw *failed;
    }
    if (progress) progress(std::int64_t(next), total);
    walk.result.notices = fileNotices(orders);
    return walk.result;
}

}  // namespace korvela::exports
