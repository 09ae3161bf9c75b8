#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "Records.h"
#include "Snapshot.h"

namespace korvela::screens {

// A text field for whole yen or pieces: digits only, kept as typed.
inline QLineEdit* numberField(const QString& text, const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    field->setAlignment(Qt::AlignRight);
    return field;
}

inline QLineEdit* textField(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    return field;
}

inline QComboBox* choiceField(const QStringList& values, const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (const QString& v : values) box->addItem(v, v);
    return box;
}

// "商品を選択" (none) followed by every listed product, keeping the chosen one.
void fillProductChoices(QComboBox* box, const domain::DataSnapshot& data);
std::optional<RecordId> chosenProduct(const QComboBox* box);
const Product* findProduct(const domain::DataSnapshot& data, RecordId id);

}  // namespace korvela::screens
