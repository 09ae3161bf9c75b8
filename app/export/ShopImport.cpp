#include "ShopImport.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "Csv.h"
#include "Database.h"
#include "Numbers.h"
#include "Repositories.h"

namespace korvela::exports {

namespace {

// Trims what a script's trim() removes from the shop's cells: ASCII white space, the
// byte-order mark, no-break and ideographic spaces.
std::string_view trimmed(std::string_view text) {
    static constexpr std::array<std::string_view, 3> WIDE{"\xEF\xBB\xBF", "\xC2\xA0",
                                                          "\xE3\x80\x80"};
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

// The digits, points and minus signs of a cell read as one decimal number; 0 otherwise.
double cellNumber(std::string_view cell) {
    std::string kept;
    for (char c : cell)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') kept += c;
    const double value = domain::numericReading(kept);
    return std::isnan(value) ? 0.0 : value;
}

using Column = std::optional<std::size_t>;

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

std::string_view cellAt(const std::vector<std::string>& row, Column column) {
    if (!column || *column >= row.size()) return {};
    return trimmed(row[*column]);
}

}  // namespace

std::string decodeCsvBytes(const QByteArray& bytes) {
    // Checked a slice at a time, so that a large file is never held as UTF-16 whole; slices
    // end before a character's continuation bytes, so each is checked on its own.
    constexpr qsizetype SLICE = 1 << 20;
    bool valid = true;
    for (qsizetype at = 0; at < bytes.size() && valid;) {
        qsizetype end = std::min(at + SLICE, bytes.size());
        while (end < bytes.size() && end > at && (uchar(bytes[end]) & 0xC0) == 0x80) --end;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString slice = utf8.decode(QByteArrayView(bytes).sliced(at, end - at));
        valid = !utf8.hasError();
        at = end;
    }
    if (valid) return bytes.toStdString();
    QStringDecoder cp932("cp932");
    const QString text = cp932.decode(bytes);
    return text.toStdString();
}

std::string normalizeDate(std::string_view text, const domain::Clock& clock) {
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
            return std::string(text.substr(i, 4)) + "-" + padded(i + 5, month) + "-" +
                   padded(day, dayLength);
        }
    }
    return db::nowIso(clock).substr(0, 10);
}

std::vector<ShopifyLine> parseShopifyCsv(std::string_view text, const Progress& progress,
                                         const domain::Clock& clock) {
    CsvReader reader(text);
    std::vector<std::string> headers;
    if (!reader.next(headers)) return {};
    for (std::string& header : headers) header = lowerAscii(trimmed(header));

    const Column name = findColumn(headers, "name");
    if (!name) return {};
    const Column createdAt = findColumn(headers, "created at");
    const Column status = findColumn(headers, "financial status");
    // Real exports carry the buyer in "Billing Name" and the shipping amount in "Shipping".
    Column customer = findColumn(headers, "customer");
    if (!customer) customer = exactColumn(headers, "billing name");
    const Column sku = findColumn(headers, "lineitem sku");
    const Column quantity = findColumn(headers, "lineitem quantity");
    const Column price = findColumn(headers, "lineitem price");
    const Column discount = findColumn(headers, "discount amount");
    Column shipping = findColumn(headers, "shipping rate");
    if (!shipping) shipping = exactColumn(headers, "shipping");

    std::vector<ShopifyLine> lines;
    std::vector<std::string> row;
    std::int64_t rows = 0;
    while (reader.next(row)) {
        if (++rows % 2048 == 0 && progress)
            progress(static_cast<std::int64_t>(reader.progress() * 1000), 1000);
        const std::int64_t count = domain::roundHalfUp(cellNumber(cellAt(row, quantity)));
        if (count <= 0) continue;
        ShopifyLine line;
        line.orderName = cellAt(row, name);
        line.date = normalizeDate(cellAt(row, createdAt), clock);
        line.customer = cellAt(row, customer);
        line.sku = cellAt(row, sku);
        line.quantity = count;
        line.price = cellNumber(cellAt(row, price));
        line.discount = std::abs(cellNumber(cellAt(row, discount)));
        line.shipping = cellNumber(cellAt(row, shipping));
        line.financialStatus = status ? std::string(cellAt(row, status)) : "paid";
        lines.push_back(std::move(line));
    }
    // A text with a header and no data row is not usable either.
    if (rows == 0) return {};
    return lines;
}

std::vector<ShopifyOrder> groupShopifyOrders(const std::vector<ShopifyLine>& lines) {
    std::vector<ShopifyOrder> orders;
    std::unordered_map<std::string, std::size_t> byKey;
    for (const ShopifyLine& line : lines) {
        std::string key =
            line.orderName.empty() ? "#IMPORT-" + line.date + "-" + line.sku : line.orderName;
        auto [it, added] = byKey.try_emplace(key, orders.size());
        if (added) {
            ShopifyOrder order;
            order.orderNumber = key.starts_with('#') ? key : "#" + key;
            order.date = line.date;
            order.customer = line.customer;
            order.shipping = line.shipping;
            order.discount = line.discount;
            order.status = lowerAscii(line.financialStatus).find("refund") != std::string::npos
                               ? "refunded"
                               : "paid";
            orders.push_back(std::move(order));
        }
        orders[it->second].items.push_back({line.sku, line.quantity, line.price});
    }
    return orders;
}

ImportResult importShopifyOrders(db::Db& db, const std::vector<ShopifyOrder>& orders,
                                 const Progress& progress) {
    std::unordered_map<std::string, RecordId> productBySku;
    for (const Product& product : db::listProducts(db))
        if (!product.sku.empty()) productBySku.try_emplace(lowerKey(product.sku), product.id);

    ImportResult result;
    std::int64_t done = 0;
    for (const ShopifyOrder& order : orders) {
        if (progress) progress(done++, static_cast<std::int64_t>(orders.size()));
        if (order.status == "refunded") continue;
        try {
            OrderInput input;
            for (const ShopifyItem& item : order.items) {
                const std::string key = lowerKey(item.sku);
                auto found = productBySku.find(key);
                if (found == productBySku.end()) {
                    ProductInput product;
                    product.sku = item.sku;
                    product.name = item.sku.empty() ? "Shopify商品" : item.sku;
                    product.price = domain::roundHalfUp(item.unitPrice);
                    product.memo = "Shopify CSVから自動作成";
                    product.costMethod = CostMethod::PerUnit;
                    product.isActive = true;
                    found = productBySku.emplace(key, db::createProduct(db, product)).first;
                    ++result.products;
                }
                input.items.push_back(
                    {found->second, "", item.quantity, domain::roundHalfUp(item.unitPrice)});
            }
            input.orderNumber =
                order.orderNumber.starts_with('#') ? order.orderNumber : "#" + order.orderNumber;
            input.orderDate = order.date;
            input.status = OrderStatus::Paid;
            input.channel = "Shopify";
            input.paymentMethod = "Shopify Payments";
            input.customerName = order.customer;
            input.shippingIncome = domain::roundHalfUp(order.shipping);
            input.discount = domain::roundHalfUp(order.discount);
            input.paymentFee = 0;
            input.memo = "Shopify CSVから取り込み";
            db::createOrder(db, input);
            ++result.orders;
        } catch (const std::exception& error) {
            throw ImportStopped(error.what(), order.orderNumber, result);
        }
    }
    if (progress) progress(done, done);
    return result;
}

}  // namespace korvela::exports
