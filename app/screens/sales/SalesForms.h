#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "Records.h"

// The rules of the sales entry forms that are not about widgets.
namespace korvela::screens {

inline const QStringList ORDER_CHANNELS = {QStringLiteral("Shopify"), QStringLiteral("Instagram"),
                                           QStringLiteral("手売り"), QStringLiteral("イベント"),
                                           QStringLiteral("その他")};
inline const QStringList ORDER_PAYMENT_METHODS = {
    QStringLiteral("クレジットカード"), QStringLiteral("Shopify Payments"),
    QStringLiteral("銀行振込"),         QStringLiteral("現金"),
    QStringLiteral("PayPay"),           QStringLiteral("その他")};

// A number field as typed: a decimal number, and 0 for empty or non-numeric text.
double fieldNumber(const QString& text);
// fieldNumber as whole yen or pieces (the fraction dropped).
std::int64_t fieldWhole(const QString& text);

struct QuickSaleFigures {
    std::int64_t quantity = 1;  // at least 1
    Yen unitPrice = 0;
    Yen goods = 0;
    Yen total = 0;
};
QuickSaleFigures quickSaleFigures(const QString& quantity, const QString& unitPrice,
                                  const QString& discount, const QString& shippingIncome);

struct OrderLineText {
    std::optional<RecordId> productId;
    QString quantity = QStringLiteral("1");
    QString unitPrice;
};

// Sum of every line's quantity × unit price, saved or not.
Yen orderFormGoods(const std::vector<OrderLineText>& lines);
// The lines that are saved: a product and a quantity above 0.
std::vector<OrderItemInput> keptOrderLines(const std::vector<OrderLineText>& lines);

// formatYen as the forms show it.
QString yen(Yen amount);

// "商品名（¥4,400）"
QString productChoiceLabel(const Product& product);

}  // namespace korvela::screens
