#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

#include "Records.h"
#include "Snapshot.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// The fields and conversions every form uses.
namespace korvela::screens {

// A number field as typed: a decimal number, and 0 for empty or non-numeric text.
double fieldNumber(const QString& text);
// fieldNumber as whole yen or pieces (the fraction dropped).
std::int64_t fieldWhole(const QString& text);

// formatYen as the forms show it.
QString yen(Yen amount);
QString qText(std::string_view text);
QStringList qTexts(const std::vector<std::string_view>& texts);

// A text field for whole yen or pieces: digits only, kept as typed.
QLineEdit* numberField(const QString& text, const QString& name, QWidget* parent);
// A number field that takes a sign and a fraction too, so that the form's checks can name
// what is wrong with them.
QLineEdit* signedNumberField(const QString& name, const QString& placeholder, QWidget* parent);
QLineEdit* textField(const QString& name, const QString& placeholder, QWidget* parent);
// A choice list whose stored value is the label itself.
QComboBox* choiceField(const QStringList& values, const QString& name, QWidget* parent);
// A business date: a date editor with a calendar that only yields YYYY-MM-DD.
QDateEdit* dateField(const QString& name, QWidget* parent);
void setDateText(QDateEdit* field, const std::string& isoDate);
std::string dateText(const QDateEdit* field);
// A date that may be left unset: its first day stands for "none" and shows blank.
QDateEdit* optionalDateField(const QString& name, QWidget* parent);
void setOptionalDate(QDateEdit* field, const std::optional<std::string>& isoDate);
std::optional<std::string> optionalDate(const QDateEdit* field);
// A text of several lines (Enter makes a new line), `rows` lines high.
QPlainTextEdit* multiLineField(const QString& name, int rows, QWidget* parent);

// "商品名（¥4,400）"
QString productChoiceLabel(const Product& product);
// "商品を選択" (none) followed by every listed product, keeping the chosen one.
void fillProductChoices(QComboBox* box, const domain::DataSnapshot& data);
std::optional<RecordId> chosenProduct(const QComboBox* box);
const Product* findProduct(const domain::DataSnapshot& data, RecordId id);

}  // namespace korvela::screens
