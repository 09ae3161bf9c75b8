#include "SalesForms.h"

#include <cmath>

#include "Format.h"
#include "Numbers.h"

namespace korvela::screens {

double fieldNumber(const QString& text) {
    const double value = domain::numericReading(text.toStdString());
    return std::isfinite(value) ? value : 0.0;
}

namespace {

Yen whole(double value) {
    return static_cast<Yen>(std::trunc(value));
}

}  // namespace

QuickSaleFigures quickSaleFigures(const QString& quantity, const QString& unitPrice,
                                  const QString& discount, const QString& shippingIncome) {
    QuickSaleFigures f;
    f.quantity = std::max<std::int64_t>(1, whole(fieldNumber(quantity)));
    f.unitPrice = whole(fieldNumber(unitPrice));
    f.goods = f.quantity * f.unitPrice;
    f.total = f.goods - whole(fieldNumber(discount)) + whole(fieldNumber(shippingIncome));
    return f;
}

Yen orderFormGoods(const std::vector<OrderLineText>& lines) {
    Yen goods = 0;
    for (const OrderLineText& line : lines)
        goods += whole(fieldNumber(line.quantity)) * whole(fieldNumber(line.unitPrice));
    return goods;
}

std::vector<OrderItemInput> keptOrderLines(const std::vector<OrderLineText>& lines) {
    std::vector<OrderItemInput> kept;
    for (const OrderLineText& line : lines) {
        const std::int64_t quantity = whole(fieldNumber(line.quantity));
        if (!line.productId || quantity <= 0) continue;
        kept.push_back({*line.productId, "", quantity, whole(fieldNumber(line.unitPrice))});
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
