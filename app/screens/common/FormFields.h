#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "Numbers.h"
#include "Records.h"
#include "Snapshot.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// The fields and conversions every form uses.
namespace korvela::screens {

class DateField;

// A number field as typed, for what a form shows while typing: a decimal number, and 0 for
// empty, non-numeric or out-of-range text (the save then names the problem).
double fieldNumber(const QString& text);
// fieldNumber as whole yen or pieces (the fraction dropped).
std::int64_t fieldWhole(const QString& text);

// A number field read for saving: the value, or the Japanese message that names the field
// (`label`, as the form shows it without its unit).
struct FieldReading {
    std::int64_t value = 0;
    std::optional<QString> error;
};
FieldReading readField(const QString& text, const QString& label, std::int64_t min,
                       std::int64_t max, bool dropFraction = false);
// One number field of a form with its range, for firstNumberProblem.
struct NumberRule {
    QLineEdit* field;
    QString label;
    std::int64_t min;
    std::int64_t max;
    bool dropFraction = false;
};
// The message of the first field, in the given (screen) order, whose text is not a number in
// its range; that field takes the focus.
std::optional<QString> firstNumberProblem(std::initializer_list<NumberRule> rules);
// The message when quantity × unit price leaves the yen range, naming the line.
std::optional<QString> lineAmountProblem(std::int64_t quantity, std::int64_t unitPrice,
                                         const QString& line = {});
// "金額は99,999,999,999以下で入力してください" and the like.
QString numberProblemText(const QString& label, domain::NumberProblem problem, std::int64_t min,
                          std::int64_t max);

// What the list searches look for: the trimmed search text, found in a record's text
// whatever the case. The same answer as lowering the whole text and searching it, without
// making that text when it is ASCII and Japanese, which have no case to lower beyond A–Z.
class SearchText {
public:
    explicit SearchText(std::string_view search);
    bool empty() const { return m_needle.isEmpty(); }
    bool foundIn(std::string_view text) const;
    // Found in the fields as joined by single spaces.
    bool foundIn(std::initializer_list<std::string_view> fields) const;

private:
    QString m_needle;
    std::string m_bytes;  // the needle in UTF-8
    bool m_spaced = false;
};

// formatYen as the forms show it.
QString yen(Yen amount);
QString qText(std::string_view text);
QStringList qTexts(const std::vector<std::string_view>& texts);

// A text field for whole yen or pieces, kept as typed; full-width digits show half-width.
QLineEdit* numberField(const QString& text, const QString& name, QWidget* parent);
// A number field that takes a sign and a fraction too, so that the form's checks can name
// what is wrong with them.
QLineEdit* signedNumberField(const QString& name, const QString& placeholder, QWidget* parent);
QLineEdit* textField(const QString& name, const QString& placeholder, QWidget* parent);
// A choice list whose stored value is the label itself.
QComboBox* choiceField(const QStringList& values, const QString& name, QWidget* parent);
// A business date typed as text (DateField), read as YYYY-MM-DD; empty while the text
// names no day of the calendar.
DateField* dateField(const QString& name, QWidget* parent);
void setDateText(DateField* field, const std::string& isoDate);
std::string dateText(const DateField* field);
// A date that may be left empty.
DateField* optionalDateField(const QString& name, QWidget* parent);
void setOptionalDate(DateField* field, const std::optional<std::string>& isoDate);
std::optional<std::string> optionalDate(const DateField* field);
// What the owner reads when the field names no day: an empty required field, or a text that
// is no day of the calendar ("2026-02-30"). Nothing when the field may be saved.
std::optional<QString> dateProblem(const DateField* field, const QString& label);
// A text of several lines (Enter makes a new line), `rows` lines high.
QPlainTextEdit* multiLineField(const QString& name, int rows, QWidget* parent);

// A choice list that a long name cannot widen: it keeps the width of about `chars`
// characters, ends a longer choice in "…" and shows each item's full text as its tooltip.
QComboBox* narrowChoice(const QString& name, QWidget* parent, int chars = 12);
// Adds an item whose full text is also its tooltip.
void addChoice(QComboBox* box, const QString& text, const QVariant& data);

// "商品名（¥4,400）"
QString productChoiceLabel(const Product& product);
// "商品を選択" (none) followed by every listed product, keeping the chosen one.
void fillProductChoices(QComboBox* box, const domain::DataSnapshot& data);
std::optional<RecordId> chosenProduct(const QComboBox* box);
const Product* findProduct(const domain::DataSnapshot& data, RecordId id);
// After a product is chosen: its price goes into `price` when that is empty, 0 or the price
// an earlier choice put there; a price the user typed stays.
void fillPriceFromProduct(QLineEdit* price, const Product* product);

}  // namespace korvela::screens
