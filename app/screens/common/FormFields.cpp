#include "FormHelpers.h"

#include "SalesForms.h"

namespace korvela::screens {

void fillProductChoices(QComboBox* box, const domain::DataSnapshot& data) {
    const auto keep = chosenProduct(box);
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(QStringLiteral("商品を選択"), QVariant());
    for (const Product& p : data.products)
        box->addItem(productChoiceLabel(p), QVariant::fromValue<qlonglong>(p.id));
    if (keep) {
        const int index = box->findData(QVariant::fromValue<qlonglong>(*keep));
        box->setCurrentIndex(index >= 0 ? index : 0);
    }
}

std::optional<RecordId> chosenProduct(const QComboBox* box) {
    const QVariant data = box->currentData();
    if (!data.isValid()) return std::nullopt;
    return data.toLongLong();
}

const Product* findProduct(const domain::DataSnapshot& data, RecordId id) {
    for (const Product& p : data.products)
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace korvela::screens
