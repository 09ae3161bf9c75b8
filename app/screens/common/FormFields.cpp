/*
 * Turns what is typed into form widgets into numbers, dates and record ids, and turns stored
 * values back into what the widgets show. Numbers are read in two ways: fieldNumber and fieldWhole
 * give 0 for unusable text while a form is being filled, whereas firstNumberProblem goes through
 * readField and yields a message for the save. SearchText prepares its needle once and then picks
 * the cheapest comparison for each text. Product choices carry the record id as item data, and an
 * item without data means that nothing is chosen, which the functions that fill and read the list
 * rely on.
 */
#include "FormFields.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QValidator>

#include <cmath>

#include "DateField.h"
#include "Format.h"
#include "Numbers.h"

namespace korvela::screens {

// The limit is on the magnitude, so negative amounts down to -MAX_YEN pass; fieldWhole counts on
// it for its cast.
double fieldNumber(const QString& text) {
    const domain::TypedNumber n = domain::readTypedNumber(text.toStdString());
    if (n.status != domain::TypedNumber::Status::Number || n.huge ||
        std::abs(n.value) > double(domain::MAX_YEN))
        return 0.0;
    return n.value;
}

// Cuts toward zero: "12.9" gives 12 and "-12.9" gives -12.
std::int64_t fieldWhole(const QString& text) {
    return static_cast<std::int64_t>(std::trunc(fieldNumber(text)));
}

namespace {

// Digit groups as the forms show amounts: 99,999,999,999.
QString grouped(std::int64_t n) {
    // A fixed locale, so the commas do not change with the language of the system.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(n));
}

}  // namespace

QString numberProblemText(const QString& label, domain::NumberProblem problem, std::int64_t min,
                          std::int64_t max) {
    switch (problem) {
        case domain::NumberProblem::NotNumber:
            return label + QStringLiteral("は数字で入力してください");
        case domain::NumberProblem::NotWhole:
            return label + QStringLiteral("は整数で入力してください");
        case domain::NumberProblem::TooSmall:
            return label + QStringLiteral("は%1以上で入力してください").arg(grouped(min));
        case domain::NumberProblem::TooLarge:
            return label + QStringLiteral("は%1以下で入力してください").arg(grouped(max));
    }
    return label;
}

FieldReading readField(const QString& text, const QString& label, std::int64_t min,
                       std::int64_t max, bool dropFraction) {
    const domain::WholeReading r = domain::readWhole(text.toStdString(), min, max, dropFraction);
    // The value is 0 whenever there is an error, so a caller has to look at `error` before using
    // it.
    if (r.problem) return {0, numberProblemText(label, *r.problem, min, max)};
    return {r.value, std::nullopt};
}

namespace {

enum class Lowering { None, AsciiOnly, Full };

// What lowering `text` changes. Only A–Z, when the rest is ASCII and well-formed characters
// from U+3000 to U+9FFF (CJK punctuation, kana, kanji), which have no case; nothing, when
// there is no A–Z either. Anything else, or broken UTF-8, takes the full path.
Lowering loweringOf(std::string_view text) {
    // Seeing a capital does not end the scan: a later character may still need the full path.
    bool upper = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            upper |= byte >= 'A' && byte <= 'Z';
            continue;
        }
        // Lead bytes E3 to E9 with two continuation bytes are exactly U+3000 (E3 80 80) to U+9FFF
        // (E9 BF BF). The full-width "Ａ" (EF BC A1) has a case and falls outside, as does "é" (C3
        // A9). A character cut off at the end of the text is caught by the length test before its
        // missing bytes are read.
        if (byte < 0xE3 || byte > 0xE9 || i + 2 >= text.size()) return Lowering::Full;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) return Lowering::Full;
        // With the loop's own step this passes all three bytes of the character.
        i += 2;
    }
    return upper ? Lowering::AsciiOnly : Lowering::None;
}

}  // namespace

// The members are initialised in the order the class declares them, and the last two read
// m_needle, so it has to stay declared first. Trimming comes before the test for a space: " Tea "
// becomes "tea" and is not spaced, " Tea Cup " becomes "tea cup" and is.
SearchText::SearchText(std::string_view search)
    : m_needle(QString::fromUtf8(search.data(), qsizetype(search.size())).trimmed().toLower()),
      m_bytes(m_needle.toStdString()),
      m_spaced(m_needle.contains(QLatin1Char(' '))) {}

bool SearchText::foundIn(std::string_view text) const {
    if (m_needle.isEmpty()) return true;
    const Lowering lowering = loweringOf(text);
    if (lowering == Lowering::Full)
        return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().contains(m_needle);
    // UTF-8 is found in UTF-8 byte for byte just where its characters are.
    if (lowering == Lowering::None) return text.find(m_bytes) != std::string_view::npos;
    // The buffer keeps its capacity from call to call, so searching a long list does not allocate
    // for each record.
    thread_local std::string lowered;
    lowered.assign(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lowered.find(m_bytes) != std::string::npos;
}

bool SearchText::foundIn(std::initializer_list<std::string_view> fields) const {
    // Needed here as well: with no fields at all the loop below would answer false for an empty
    // search.
    if (m_needle.isEmpty()) return true;
    // Without a space the search cannot reach over the joins: each field alone gives the answer.
    if (!m_spaced) {
        for (std::string_view field : fields)
            if (foundIn(field)) return true;
        return false;
    }
    // A search with a space may match across two fields: "tea cup" is found in "Green Tea" and
    // "Cup 2", joined as "Green Tea Cup 2". An empty field still adds its separator, so its
    // neighbours end up two spaces apart.
    std::string joined;
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) joined += ' ';
        joined += field;
        first = false;
    }
    return foundIn(joined);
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

std::optional<QString> firstNumberProblem(std::initializer_list<NumberRule> rules) {
    for (const NumberRule& rule : rules) {
        const FieldReading r =
            readField(rule.field->text(), rule.label, rule.min, rule.max, rule.dropFraction);
        // The first failure ends the walk, so one field at most takes the focus, with its text
        // selected for retyping.
        if (!r.error) continue;
        rule.field->setFocus(Qt::OtherFocusReason);
        rule.field->selectAll();
        return r.error;
    }
    return std::nullopt;
}

std::optional<QString> lineAmountProblem(std::int64_t quantity, std::int64_t unitPrice,
                                         const QString& line) {
    // A product without a result is refused like one above the limit. Only the upper limit is
    // tested, so a negative amount passes here.
    const auto amount = domain::checkedMultiply(quantity, unitPrice);
    if (amount && *amount <= domain::MAX_YEN) return std::nullopt;
    return line + QStringLiteral("数量×単価は%1円以下にしてください").arg(grouped(domain::MAX_YEN));
}

namespace {

// Takes every text (the save names what is wrong) and shows full-width digits, signs and
// separators half-width as they are typed or pasted, so an input method's digits show.
class NumberTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        const QString half =
            QString::fromStdString(domain::halfWidthNumberText(input.toStdString()));
        // The text is replaced only by one of the same length, which is why the cursor position
        // can stay as it is.
        if (half != input && half.size() == input.size()) input = half;
        (void)pos;
        return Acceptable;
    }
};

}  // namespace

QLineEdit* numberField(const QString& text, const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    // The field is the validator's parent and deletes it along with itself.
    field->setValidator(new NumberTextValidator(field));
    field->setAlignment(Qt::AlignRight);
    return field;
}

QLineEdit* signedNumberField(const QString& name, const QString& placeholder, QWidget* parent) {
    // Signs and fractions need no setting of their own, as the validator accepts every text.
    QLineEdit* field = numberField({}, name, parent);
    field->setPlaceholderText(placeholder);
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

DateField* dateField(const QString& name, QWidget* parent) {
    auto* field = new DateField(false, parent);
    field->setObjectName(name);
    return field;
}

void setDateText(DateField* field, const std::string& isoDate) {
    const QDate date = QDate::fromString(QString::fromStdString(isoDate), Qt::ISODate);
    // A required date falls back to today when the stored text cannot be read, whereas
    // setOptionalDate passes the invalid date on.
    field->setDate(date.isValid() ? date : QDate::currentDate());
}

std::string dateText(const DateField* field) {
    const QDate date = field->date();
    // Both an empty field and an impossible day give an empty string; dateProblem tells them
    // apart.
    return date.isValid() ? date.toString(Qt::ISODate).toStdString() : std::string();
}

DateField* optionalDateField(const QString& name, QWidget* parent) {
    auto* field = new DateField(true, parent);
    field->setObjectName(name);
    field->setPlaceholderText(QString());
    return field;
}

void setOptionalDate(DateField* field, const std::optional<std::string>& isoDate) {
    const QDate date =
        isoDate ? QDate::fromString(QString::fromStdString(*isoDate), Qt::ISODate) : QDate();
    field->setDate(date);
}

std::optional<std::string> optionalDate(const DateField* field) {
    const QDate date = field->date();
    if (!date.isValid()) return std::nullopt;
    return date.toString(Qt::ISODate).toStdString();
}

std::optional<QString> dateProblem(const DateField* field, const QString& label) {
    // The date is invalid for an empty field and for an impossible day alike, so the typed text
    // has to be looked at first.
    const QString typed = field->text().trimmed();
    if (typed.isEmpty())
        return field->isOptional() ? std::nullopt
                                   : std::optional(label + QStringLiteral("を入力してください"));
    if (field->date().isValid()) return std::nullopt;
    return label + QStringLiteral("は暦にある日付で入力してください（") + typed +
           QStringLiteral("）");
}

QPlainTextEdit* multiLineField(const QString& name, int rows, QWidget* parent) {
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(name);
    // Otherwise Tab would type a tab character and the keyboard could not leave the field with it.
    field->setTabChangesFocus(true);
    const int line = QFontMetrics(field->font()).lineSpacing();
    // Three rows at a line spacing of 16 give 3 × 16 + 22 = 70 pixels.
    field->setFixedHeight(line * rows + 22);
    return field;
}

QString productChoiceLabel(const Product& product) {
    return QString::fromStdString(product.name) + QStringLiteral("（") + yen(product.price) +
           QStringLiteral("）");
}

namespace {

// Shortens the chosen text in the closed box. Only the style option used for painting changes; the
// item keeps its full text.
class NarrowChoice : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override {
        QComboBox::initStyleOption(option);
        // The space left for text depends on the style and on the option the base class has just
        // filled in, so this has to follow that call.
        const int room =
            style()
                ->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxEditField, this)
                .width();
        option->currentText =
            option->fontMetrics.elidedText(option->currentText, Qt::ElideRight, room);
    }
};

}  // namespace

QComboBox* narrowChoice(const QString& name, QWidget* parent, int chars) {
    auto* box = new NarrowChoice(parent);
    box->setObjectName(name);
    // The size hint now comes from the character count instead of the longest item. The minimum
    // width below is taken from that hint, so both settings must be made before it.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(chars);
    // The layout may now give the box any width, with the minimum set next as the only floor.
    box->setSizePolicy(QSizePolicy::Ignored, box->sizePolicy().verticalPolicy());
    box->setMinimumWidth(box->minimumSizeHint().width());
    box->view()->setTextElideMode(Qt::ElideRight);
    return box;
}

void addChoice(QComboBox* box, const QString& text, const QVariant& data) {
    box->addItem(text, data);
    box->setItemData(box->count() - 1, text, Qt::ToolTipRole);
}

void fillProductChoices(QComboBox* box, const domain::DataSnapshot& data) {
    // Read before clear(), which loses the choice.
    const auto keep = chosenProduct(box);
    // Refilling changes the current index several times; without the blocker each change would
    // reach the listeners as if the user had chosen.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(QStringLiteral("商品を選択"), QVariant());
    for (const Product& p : data.products)
        addChoice(box, productChoiceLabel(p), QVariant::fromValue<qlonglong>(p.id));
    if (keep) {
        const int index = box->findData(QVariant::fromValue<qlonglong>(*keep));
        // A product that is no longer listed falls back to the placeholder at index 0.
        box->setCurrentIndex(index >= 0 ? index : 0);
    }
}

std::optional<RecordId> chosenProduct(const QComboBox* box) {
    const QVariant data = box->currentData();
    // True for the placeholder and for a box with no current item.
    if (!data.isValid()) return std::nullopt;
    return data.toLongLong();
}

// The pointer leads into the snapshot's own list and holds only while that list is unchanged.
const Product* findProduct(const domain::DataSnapshot& data, RecordId id) {
    for (const Product& p : data.products)
        if (p.id == id) return &p;
    return nullptr;
}

void fillPriceFromProduct(QLineEdit* price, const Product* product) {
    // The property remembers the text this function last wrote. After 4400 is filled in, choosing
    // a product at 500 replaces it because text and property agree; once the user has typed 4000
    // they differ and 4000 stays. Text that is no usable number reads as 0 and is replaced too.
    const char* filledKey = "filledPrice";
    const QString typed = price->text().trimmed();
    const bool replaceable =
        typed.isEmpty() || fieldWhole(typed) == 0 || typed == price->property(filledKey).toString();
    if (!product || !replaceable) return;
    const QString filled = QString::number(product->price);
    price->setText(filled);
    price->setProperty(filledKey, filled);
}

}  // namespace korvela::screens
