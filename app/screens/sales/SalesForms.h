#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "Records.h"

// The rules of the sales entry forms that are not about widgets. Totals come from the
// order rules of the domain, applied to the order the form would store.
namespace korvela::screens {

struct SaleFigures {
    Yen goods = 0;
    Yen total = 0;
};

struct QuickSaleFigures : SaleFigures {
    std::int64_t quantity = 1;  // at least 1
    Yen unitPrice = 0;
};
QuickSaleFigures quickSaleFigures(const QString& quantity, const QString& unitPrice,
                                  const QString& discount, const QString& shippingIncome);

struct OrderLineText {
    std::optional<RecordId> productId;
    QString quantity = QStringLiteral("1");
    QString unitPrice;
};

// The lines that are saved: a product and a quantity above 0.
std::vector<OrderItemInput> keptOrderLines(const std::vector<OrderLineText>& lines);
// Goods and total of the lines that are saved, so that what is shown is what is stored.
SaleFigures orderFormFigures(const std::vector<OrderLineText>& lines, const QString& discount,
                             const QString& shippingIncome);

}  // namespace korvela::screens
