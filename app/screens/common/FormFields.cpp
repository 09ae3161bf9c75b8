#include "FormFields.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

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

QString yen(Yen amount) {
    return QString::fromStdString(domain::formatYen(static_cast<double>(amount)));
}

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList qTexts(const std::vector<std::string_view>& texts) {
    QStringList out;
    for (std::string_view t : texts) out << qText(t);
    return out;
}

QLineEdit* numberField(const QString& text, const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    field->setAlignment(Qt::AlignRight);
    return field;
}

QLineEdit* signedNumberField(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9]*\\.?[0-9]*")), field));
    field->setAlignment(Qt::AlignRight);
    return field;
}

QLineEdit* textField(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    return field;
}

QComboBox* choiceField(const QStringList& values, const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (const QString& v : values) box->addItem(v, v);
    return box;
}

namespace {

// Tab leaves the field like any other (Left and Right move between its parts), so a form
// is filled with the same keys whatever its fields are.
class DateEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

}  // namespace

QDateEdit* dateField(const QString& name, QWidget* parent) {
    auto* field = new DateEdit(parent);
    field->setObjectName(name);
    field->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    field->setCalendarPopup(true);
    field->setMinimumDate(QDate(1900, 1, 1));
    field->setMaximumDate(QDate(9999, 12, 31));
    field->calendarWidget()->setFirstDayOfWeek(Qt::Sunday);
    return field;
}

void setDateText(QDateEdit* field, const std::string& isoDate) {
    const QDate date = QDate::fromString(QString::fromStdString(isoDate), Qt::ISODate);
    field->setDate(date.isValid() ? date : QDate::currentDate());
}

std::string dateText(const QDateEdit* field) {
    return field->date().toString(Qt::ISODate).toStdString();
}

QDateEdit* optionalDateField(const QString& name, QWidget* parent) {
    QDateEdit* field = dateField(name, parent);
    field->setSpecialValueText(QStringLiteral(" "));
    field->setDate(field->minimumDate());
    return field;
}

void setOptionalDate(QDateEdit* field, const std::optional<std::string>& isoDate) {
    const QDate date =
        isoDate ? QDate::fromString(QString::fromStdString(*isoDate), Qt::ISODate) : QDate();
    field->setDate(date.isValid() ? date : field->minimumDate());
}

std::optional<std::string> optionalDate(const QDateEdit* field) {
    if (field->date() == field->minimumDate()) return std::nullopt;
    return dateText(field);
}

QPlainTextEdit* multiLineField(const QString& name, int rows, QWidget* parent) {
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(name);
    field->setTabChangesFocus(true);
    const int line = QFontMetrics(field->font()).lineSpacing();
    field->setFixedHeight(line * rows + 22);
    return field;
}

QString productChoiceLabel(const Product& product) {
    return QString::fromStdString(product.name) + QStringLiteral("（") + yen(product.price) +
           QStringLiteral("）");
}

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
