#include "SalesForms.h"

#include <cmath>

#include "Format.h"
#include "Numbers.h"

namespace korvela::screens {

double fieldNumber(const QString& text) {
    const double value = domain::numericReading(text.toStdString());
    return std::isfinite(value) ? value : 0.0;
}

std::int64_t fieldWhole(const QString& text) {
    return static_cast<std::int64_t>(std::trunc(fieldNumber(text)));
}

QuickSaleFigures quickSaleFigures(const QString& quantity, const QString& unitPrice,
                                  const QString& discount, const QString& shippingIncome) {
    QuickSaleFigures f;
    f.quantity = std::max<std::int64_t>(1, fieldWhole(quantity));
    f.unitPrice = fieldWhole(unitPrice);
    f.goods = f.quantity * f.unitPrice;
    f.total = f.goods - fieldWhole(discount) + fieldWhole(shippingIncome);
    return f;
}

Yen orderFormGoods(const std::vector<OrderLineText>& lines) {
    Yen goods = 0;
    for (const OrderLineText& line : lines)
        goods += fieldWhole(line.quantity) * fieldWhole(line.unitPrice);
    return goods;
}

std::vector<OrderItemInput> keptOrderLines(const std::vector<OrderLineText>& lines) {
    std::vector<OrderItemInput> kept;
    for (const OrderLineText& line : lines) {
        const std::int64_t quantity = fieldWhole(line.quantity);
        if (!line.productId || quantity <= 0) continue;
        kept.push_back({*line.productId, "", quantity, fieldWhole(line.unitPrice)});
    }
    return kept;
}

QString yen(Yen amount) {
    return QString::fromStdString(domain::formatYen(static_cast<double>(amount)));
}

QString productChoiceLabel(const Product& product) {
    return QString::fromStdString(product.name) + QStringLiteral("（") + yen(product.price) +
           QStringLiteral("）");
}

}  // namespace korvela::screens
