/*
 * Exercises the sale, order and expense entry forms through their real widgets and compares what
 * they show with what reaches the context's data. A fixture test starts with two products already
 * in the database, opens a dialog, looks its fields up by object name, types or sets values and
 * clicks save. A successful save lands asynchronously, so the tests wait for the data to change
 * before reading the order, the toast or the closed dialog. A refused save leaves a message in the
 * dialog's error label and no stored order. The figure calculation is also checked alone, without
 * a window, and later tests look at geometry, stacking and focus.
 */
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <array>

#include "ClosedBooks.h"
#include "DateField.h"
#include "FormFields.h"
#include "Modal.h"
#include "OrderFormDialog.h"
#include "SalesForms.h"
#include "ShellFixture.h"

using namespace korvela;
using korvela::testing::ShellTest;

namespace {

// Shared ground for the form tests: SetUp seeds the products, open brings up a dialog, and choose
// and type fill it as an owner would.
class SalesEntry : public ShellTest {
protected:
    // The products are written before startRoot, so the forms can offer them without a refresh. A
    // test that adds a product later has to call refreshProducts itself.
    void SetUp() override {
        db::Db db(t.bridge());
        tshirt = db::createProduct(db, {.name = "Tシャツ", .price = 4400});
        cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
        startRoot();
    }

    // Goes through the app's quick-add path instead of constructing the dialog, then finds it by a
    // name built from the kind: "sale" looks for quickAddDialog_sale. A failed expectation is
    // recorded without ending the test, and the pointer is returned as it is, null when nothing
    // was found.
    shell::Modal* open(const char* kind) {
        context().app.openQuickAdd(QString::fromLatin1(kind));
        auto* dialog =
            findAnywhere<shell::Modal>(QStringLiteral("quickAddDialog_") + QLatin1String(kind));
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }

    // Selects by the record id kept as item data, so tests don't depend on the list's order. The
    // id is wrapped as qlonglong to compare with the stored value. An id that is not in the list
    // gives index -1, which leaves the box without a selection.
    static void choose(QComboBox* box, RecordId id) {
        box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(id)));
    }

    // Clears the field first, because typed characters are added to whatever the form has
    // prefilled, such as the quantity of 1. The name has to match a line edit in the dialog.
    static void type(shell::Modal* dialog, const char* name, const QString& text) {
        auto* field = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
        field->clear();
        korvela::testing::typeText(field, text);
    }

    // Ids of the seeded products, priced 4400 and 3000, filled in by SetUp. Tests pass them to
    // choose and compare them with stored lines.
    RecordId tshirt = 0;
    RecordId cap = 0;
};

}  // namespace

TEST(SalesForms, QuickSaleFiguresClampTheQuantity) {
    // Zero, empty, negative and non-numeric text are all counted as 1 here, so the figures always
    // have a usable quantity. Saving is stricter: the form refuses a quantity of 0 instead of
    // storing 1.
    for (const char* quantity : {"0", "", "-3", "abc"}) {
        EXPECT_EQ(
            screens::quickSaleFigures(QString::fromLatin1(quantity), QStringLiteral("100"), {}, {})
                .quantity,
            1)
            << quantity;
    }
    // The arguments are quantity, unit price, discount and shipping. Goods are 2 × 4400 = 8800,
    // and the total is 8800 - 1000 + 800 = 8600.
    const auto f = screens::quickSaleFigures(QStringLiteral("2"), QStringLiteral("4400"),
                                             QStringLiteral("1000"), QStringLiteral("800"));
    EXPECT_EQ(f.goods, 8800);
    EXPECT_EQ(f.total, 8600);
    // A discount larger than the goods gives a negative total, 100 - 500 = -400; only the quantity
    // is clamped.
    EXPECT_EQ(screens::quickSaleFigures(QStringLiteral("1"), QStringLiteral("100"),
                                        QStringLiteral("500"), {})
                  .total,
              -400);
}

TEST_F(SalesEntry, QuickSaleStoresAPaidOrderWithOneLine) {
    shell::Modal* dialog = open("sale");
    auto* product = dialog->findChild<QComboBox*>(QStringLiteral("productSelect"));
    // Index 0 is a placeholder and not a product, so real products start at index 1.
    EXPECT_EQ(product->itemText(0), QStringLiteral("商品を選択"));
    // "T" is a single ASCII byte and sorts before the katakana that starts the other product's
    // name.
    EXPECT_EQ(product->itemText(1), QStringLiteral("Tシャツ（¥4,400）"));  // by name, byte order
    EXPECT_EQ(dialog->findChild<screens::DateField*>(QStringLiteral("dateInput"))->text(),
              QStringLiteral("2026-12-14"));

    // Saves while the placeholder is still chosen, so the missing product is what gets refused.
    // The dialog stays open and the same form is filled in below.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("商品を選択してください"));

    // Choosing a product copies its price into the unit price field as plain digits, without the
    // yen sign or separator shown in the list.
    choose(product, tshirt);
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("unitPriceInput"))->text(),
              QStringLiteral("4400"));
    type(dialog, "quantityInput", QStringLiteral("2"));
    type(dialog, "discountInput", QStringLiteral("1000"));
    type(dialog, "shippingInput", QStringLiteral("800"));
    // The fee is stored with the order but takes no part in the total: 8800 - 1000 + 800 stays
    // 8600 with or without the 316.
    type(dialog, "feeInput", QStringLiteral("316"));
    // The spaces around the name are there to be trimmed; the one between the two parts must
    // survive into the stored order.
    type(dialog, "customerInput", QStringLiteral("  山田 太郎 "));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("totalLabel"))->text(),
              QStringLiteral("¥8,600"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("breakdownLabel"))->text(),
              QStringLiteral("数量×単価 ¥8,800 − 値引 ¥1,000 + 送料 ¥800"));
    screenshotWindow(QStringLiteral("quick-sale"));

    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    // The order appears only after the save has run, so the test polls for it. ASSERT stops here
    // on a timeout, since the lines below index the first order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return context().data.data().orders.size() == 1; }, 5000));
    EXPECT_FALSE(dialog->isVisible());
    // Hiding the dialog is not enough: the app's own quick-add state must be cleared as well.
    EXPECT_FALSE(context().app.state().quickAdd);
    const Order& order = context().data.data().orders[0];
    EXPECT_EQ(order.orderNumber, "#1");
    EXPECT_EQ(order.status, OrderStatus::Paid);
    EXPECT_EQ(order.customerName, "山田 太郎");
    EXPECT_EQ(order.discount, 1000);
    EXPECT_EQ(order.shippingIncome, 800);
    EXPECT_EQ(order.paymentFee, 316);
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].productId, tshirt);
    EXPECT_EQ(order.items[0].quantity, 2);
    EXPECT_EQ(order.items[0].unitPrice, 4400);
    const auto& toast = context().toasts.history().back();
    EXPECT_EQ(toast.title, QStringLiteral("売上を登録しました"));
    EXPECT_EQ(toast.description, QStringLiteral("#1 ・ ¥8,600"));
    screenshotWindow(QStringLiteral("toast-after-sale"));

    // Opening again starts from a clean form, keeping the payment method.
    dialog = open("sale");
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("productSelect"))->currentIndex(), 0);
    // A clean quantity is 1, not empty, although 2 was typed for the sale just stored.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("quantityInput"))->text(),
              QStringLiteral("1"));
}

// The refusal looks at quantity × unit price, not at the total. The quantity is still 1 and the
// price 0, so goods are 0 even though shipping would bring the total to 800.
TEST_F(SalesEntry, QuickSaleRefusesAZeroAmount) {
    shell::Modal* dialog = open("sale");
    choose(dialog->findChild<QComboBox*>(QStringLiteral("productSelect")), cap);
    type(dialog, "unitPriceInput", QStringLiteral("0"));
    type(dialog, "shippingInput", QStringLiteral("800"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("売上金額が0円です。数量と単価を確認してください"));
    EXPECT_TRUE(context().data.data().orders.empty());
}

TEST_F(SalesEntry, OrderFormKeepsOnlyLinesWithAProductAndQuantity) {
    shell::Modal* dialog = open("order");
    // The title tells the number the order will get.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return dialog->findChild<QLabel*>(QStringLiteral("modalTitle"))->text() ==
                   QStringLiteral("＋ 注文を追加（#1）");
        },
        3000));
    // The form opens with one line, so a single click makes the two that are asserted next.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("addLineButton")),
                      Qt::LeftButton);
    auto lines = dialog->findChildren<QWidget*>(QStringLiteral("orderLine"));
    ASSERT_EQ(lines.size(), 2);
    // Neither line is complete: the first gets a product but a quantity of 0, the second a price
    // but no product. With both left out nothing remains to store, and the form asks for at least
    // one line.
    choose(lines[0]->findChild<QComboBox*>(QStringLiteral("lineProduct")), tshirt);
    auto* quantity = lines[0]->findChild<QLineEdit*>(QStringLiteral("lineQuantity"));
    quantity->setText(QStringLiteral("0"));
    lines[1]
        ->findChild<QLineEdit*>(QStringLiteral("lineUnitPrice"))
        ->setText(QStringLiteral("500"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("商品明細を1行以上入力してください"));
    // A line's quantity keeps the quantity's limit, not the yen's.
    quantity->setText(QStringLiteral("10000000"));
    // A unit price of 1 keeps the line amount at 10,000,000, far below the yen limit, so only the
    // quantity's own limit of 9,999,999 can cause the refusal.
    lines[0]->findChild<QLineEdit*>(QStringLiteral("lineUnitPrice"))->setText(QStringLiteral("1"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("明細1の数量は9,999,999以下で入力してください"));
    lines[0]
        ->findChild<QLineEdit*>(QStringLiteral("lineUnitPrice"))
        ->setText(QStringLiteral("4400"));

    // A line without a product is not saved, so it does not count toward the total either.
    quantity->setText(QStringLiteral("2"));
    // Only the first line counts, 2 × 4,400 = 8,800; the 500 on the line without a product is left
    // out.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("totalLabel"))->text(),
              QStringLiteral("合計 ¥8,800"));
    screenshotWindow(QStringLiteral("order-form"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return context().data.data().orders.size() == 1; }, 5000));
    const Order& order = context().data.data().orders[0];
    // The form still holds two lines at this point, but just the one with a product is stored.
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].quantity, 2);
    // The notice repeats the total shown, which is the stored order's.
    EXPECT_EQ(context().toasts.history().back().description, QStringLiteral("#1 ・ ¥8,800"));
}

TEST_F(SalesEntry, EditingAnOrderKeepsItsNumberAndRenewsItsLines) {
    // The order is written straight to the database, so the context doesn't hold it until
    // refreshSales has finished.
    db::Db db(t.bridge());
    db::createOrder(
        db, {.orderNumber = "#1041", .orderDate = "2026-12-01", .items = {{cap, "", 1, 3000}}});
    QCoro::waitFor(context().data.refreshSales());
    // Taken as a copy, because saving changes the context's data and the old line id is needed for
    // the comparison at the end.
    const Order original = context().data.data().orders[0];

    // Editing builds the dialog directly, with the root as its parent, instead of using quick-add.
    // The order is handed over before opening is called, and the title and button then show the
    // editing wording.
    auto* dialog = new screens::OrderFormDialog(context(), root.get());
    dialog->setOrder(original);
    dialog->opening();
    dialog->show();
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("modalTitle"))->text(),
              QStringLiteral("注文 #1041 を編集"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->text(),
              QStringLiteral("保存"));
    auto* quantity = dialog->findChild<QLineEdit*>(QStringLiteral("lineQuantity"));
    quantity->setText(QStringLiteral("3"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    // The number of orders stays at one during an edit, so the wait watches the quantity change
    // from 1 to 3.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return context().data.data().orders[0].items[0].quantity == 3; }, 5000));
    const Order& edited = context().data.data().orders[0];
    EXPECT_EQ(edited.orderNumber, "#1041");
    // Saving replaces the order's lines instead of updating them in place, so a line's id does not
    // survive an edit and must not be kept as a lasting reference.
    EXPECT_NE(edited.items[0].id, original.items[0].id);
    EXPECT_EQ(context().toasts.history().back().title, QStringLiteral("注文を更新しました"));
    EXPECT_EQ(context().toasts.history().back().description, QStringLiteral("#1041"));
}

TEST_F(SalesEntry, TheWheelOverAnUnfocusedChoiceScrollsTheFormInstead) {
    root->resize(1024, 700);
    shell::Modal* dialog = open("order");
    auto* add = dialog->findChild<QPushButton*>(QStringLiteral("addLineButton"));
    // Fourteen clicks on top of the line the form opens with make the 15 asserted below.
    for (int i = 0; i < 14; ++i) QTest::mouseClick(add, Qt::LeftButton);
    auto* bar = dialog->scrollArea()->verticalScrollBar();
    // 15 lines do not fit: once laid out, the body scrolls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 3000));
    auto lines = dialog->findChildren<QWidget*>(QStringLiteral("orderLine"));
    ASSERT_EQ(lines.size(), 15);
    auto* choice = lines.back()->findChild<QComboBox*>(QStringLiteral("lineProduct"));
    const QPoint at = choice->rect().center();
    // The angle delta of -120 is one ordinary wheel notch downwards; the pixel delta is left
    // empty, as with a plain mouse.
    QWheelEvent wheel(at, choice->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event goes straight to the box without a click, so the box has no focus. A plain combo
    // box would step to the next product here; this one must stay on its placeholder and let the
    // form's scroll bar move.
    QApplication::sendEvent(choice, &wheel);
    EXPECT_EQ(choice->currentIndex(), 0);
    EXPECT_GT(bar->value(), 0);
}

TEST_F(SalesEntry, QuickSaleTakesWhatAShopOwnerTypes) {
    shell::Modal* dialog = open("sale");
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveButton"));
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("errorLabel"));
    choose(dialog->findChild<QComboBox*>(QStringLiteral("productSelect")), tshirt);
    // Each refusal names its field and stores nothing: quantity, unit price, line amount.
    const std::vector<std::array<QString, 3>> refusals = {
        {QStringLiteral("0"), QStringLiteral("4400"),
         QStringLiteral("数量は1以上で入力してください")},
        {QStringLiteral("2個"), QStringLiteral("4400"),
         QStringLiteral("数量は数字で入力してください")},
        {QStringLiteral("1"), QStringLiteral("99999999999999999999"),
         QStringLiteral("単価は99,999,999,999以下で入力してください")},
        {QStringLiteral("9999999"), QStringLiteral("4400000"),
         QStringLiteral("数量×単価は99,999,999,999円以下にしてください")},
    };
    // The last row needs its own check because both values pass alone: 9,999,999 × 4,400,000 is
    // 43,999,995,600,000, above the 99,999,999,999 limit. The third row's price has 20 digits, too
    // many for a 64-bit integer, yet it must get the limit message and not the one about digits.
    for (const auto& [quantity, unitPrice, message] : refusals) {
        type(dialog, "quantityInput", quantity);
        type(dialog, "unitPriceInput", unitPrice);
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(error->text(), message);
    }
    EXPECT_TRUE(context().data.data().orders.empty());

    // Full-width digits show half-width as they come; separators and yen signs are read.
    type(dialog, "quantityInput", QStringLiteral("２"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("quantityInput"))->text(),
              QStringLiteral("2"));
    // Mixes a full-width yen sign, digits and comma, which must be read as 5000. With a quantity
    // of 2 and the padded discount of 1,000, the total is 10,000 - 1,000 = 9,000.
    type(dialog, "unitPriceInput", QStringLiteral("￥５，０００"));
    type(dialog, "discountInput", QStringLiteral(" 1,000 "));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("totalLabel"))->text(),
              QStringLiteral("¥9,000"));
    // Replaces the prefilled date, so the stored order shows that the typed day is used and not
    // the one the form opened with.
    korvela::testing::typeDate(dialog->findChild<screens::DateField*>(QStringLiteral("dateInput")),
                               QStringLiteral("2026-11-20"));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return context().data.data().orders.size() == 1; }, 5000));
    const Order& order = context().data.data().orders[0];
    EXPECT_EQ(order.orderDate, "2026-11-20");
    EXPECT_EQ(order.discount, 1000);
    EXPECT_EQ(order.items[0].quantity, 2);
    EXPECT_EQ(order.items[0].unitPrice, 5000);
}

TEST_F(SalesEntry, DatesAreTypedAsTheyAreShown) {
    shell::Modal* dialog = open("order");
    auto* date = dialog->findChild<screens::DateField*>(QStringLiteral("dateInput"));
    // The same field takes hyphens, slashes, bare digits, single-digit months and days, and
    // full-width characters.
    for (const QString& typed :
         {QStringLiteral("2026-11-20"), QStringLiteral("2026/11/20"), QStringLiteral("20261120"),
          QStringLiteral("2026-1-5"), QStringLiteral("２０２６／１１／２０")}) {
        // Starting from an unrelated day on each pass shows that the typed date replaced the old
        // text, and that no earlier result is being read again.
        screens::setDateText(date, "2025-06-30");
        korvela::testing::typeDate(date, typed);
        // Only "2026-1-5" ends in "-5", so it alone expects 5 January; the other spellings mean 20
        // November.
        const QString expected = typed.endsWith(QLatin1String("-5")) ? QStringLiteral("2026-01-05")
                                                                     : QStringLiteral("2026-11-20");
        EXPECT_EQ(date->date().toString(Qt::ISODate), expected) << typed.toStdString();
        // Completing a date must not move the focus on to another field.
        EXPECT_TRUE(date->hasFocus()) << typed.toStdString();
    }
    screens::setDateText(date, "2025-06-30");
    QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);  // over the whole text, too
    korvela::testing::typeText(date, QStringLiteral("2026-11-20"));
    EXPECT_EQ(date->date().toString(Qt::ISODate), QStringLiteral("2026-11-20"));
    // Leaving the field shows the day as it is stored.
    screens::setDateText(date, "2025-06-30");
    korvela::testing::typeDate(date, QStringLiteral("2026/1/5"));
    // Tab takes the focus away, and that is when the typed "2026/1/5" is rewritten as
    // "2026-01-05".
    QTest::keyClick(date, Qt::Key_Tab);
    EXPECT_EQ(date->text(), QStringLiteral("2026-01-05"));

    // The calendar opens at the field's day, its header reads year then month, and a day
    // chosen there is the field's.
    date->openCalendar();
    QCalendarWidget* calendar = date->calendar();
    ASSERT_TRUE(calendar && calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 1, 5));
    // These are the object names Qt gives the buttons in its own calendar header, so the lookup
    // rests on Qt's internals; the assertion below stops the test if they are not found.
    auto* year = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_TRUE(year && month);
    EXPECT_TRUE(year->text().endsWith(QStringLiteral("年")));
    screenshot(calendar, QStringLiteral("calendar"));
    auto* row = year->parentWidget()->layout();
    // Compares positions in the layout, not pixels, so the check does not depend on fonts or
    // button widths.
    EXPECT_LT(row->indexOf(year), row->indexOf(month));
    // Emits the calendar's signal in place of a mouse click on a day cell. The field must react by
    // closing the calendar and taking the day.
    Q_EMIT calendar->clicked(QDate(2026, 2, 14));
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(date->text(), QStringLiteral("2026-02-14"));
}

// The quick sale opens with its date focused: a click into it at the year, the month or the
// day, then a typed date, stores that date; a day the calendar has not is refused by name.
TEST_F(SalesEntry, AClickIntoAFocusedDateThenTypingStoresTheTypedDay) {
    shell::Modal* dialog = open("sale");
    auto* date = dialog->findChild<screens::DateField*>(QStringLiteral("dateInput"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveButton"));
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("errorLabel"));
    choose(dialog->findChild<QComboBox*>(QStringLiteral("productSelect")), tshirt);
    type(dialog, "quantityInput", QStringLiteral("1"));
    // Keyboard focus depends on the window being active, and the loop below asserts the focus
    // before each click.
    dialog->activateWindow();
    date->setFocus(Qt::OtherFocusReason);
    // Turns a character index into a click position: the left edge of the contents, plus 6 pixels,
    // plus the width of the text before that character, at half the field's height. Measuring with
    // the field's own font keeps it right when the font changes.
    const auto clickAt = [&](int character) {
        const QFontMetrics metrics(date->font());
        const int x = date->contentsRect().left() + 6 +
                      metrics.horizontalAdvance(date->text().left(character));
        QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(x, date->height() / 2));
    };
    // In "2027-01-04" these fall between "20" and "27", before the "1" of the month and before the
    // "4" of the day. Wherever the click lands, the typed date must replace the whole text and not
    // be inserted at the cursor.
    for (const int character : {2, 6, 9}) {  // in the year, the month, the day
        screens::setDateText(date, "2027-01-04");
        ASSERT_TRUE(date->hasFocus());
        clickAt(character);
        korvela::testing::typeText(date, QStringLiteral("2026-11-20"));
        EXPECT_EQ(date->text(), QStringLiteral("2026-11-20")) << character;
    }
    // A digit typed after the owner started editing goes where the cursor is.
    clickAt(9);
    // End and Backspace turn "2026-11-20" into "2026-11-2", and the typed 1 completes
    // "2026-11-21". Had the digit still replaced everything, the field would hold just "1".
    QTest::keyClick(date, Qt::Key_End);
    QTest::keyClick(date, Qt::Key_Backspace);
    korvela::testing::typeText(date, QStringLiteral("1"));
    EXPECT_EQ(date->text(), QStringLiteral("2026-11-21"));
    screens::setDateText(date, "2027-01-04");
    clickAt(9);
    // Setting the date and clicking again starts a fresh entry after the edit above. This leaves
    // 20 November in the field, the day the final save stores.
    korvela::testing::typeText(date, QStringLiteral("2026-11-20"));

    // A day past the month's end, a thirteenth month, the year 0 and a date without a year are
    // refused alike, and the message quotes the text exactly as entered.
    for (const QString& impossible : {QStringLiteral("2026-02-30"), QStringLiteral("2026/13/01"),
                                      QStringLiteral("0000-01-01"), QStringLiteral("11/20")}) {
        // The good date is put back after each refusal, so the save after the loop succeeds with
        // the same form.
        const QString kept = date->text();
        date->setText(impossible);
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(error->text(), QStringLiteral("日付は暦にある日付で入力してください（") +
                                     impossible + QStringLiteral("）"));
        date->setText(kept);
    }
    EXPECT_TRUE(context().data.data().orders.empty());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return context().data.data().orders.size() == 1; }, 5000));
    EXPECT_EQ(context().data.data().orders[0].orderDate, "2026-11-20");
}

// Every quick-add form refuses a day the calendar has not, naming its date field; nothing
// is stored.
TEST_F(SalesEntry, EveryFormRefusesADayTheCalendarHasNot) {
    // The label is the name the form's message uses for its date: the order form says 注文日, the
    // other two 日付.
    for (const auto& [kind, label] :
         {std::pair{"sale", "日付"}, std::pair{"order", "注文日"}, std::pair{"expense", "日付"}}) {
        shell::Modal* dialog = open(kind);
        auto* date = dialog->findChild<screens::DateField*>(QStringLiteral("dateInput"));
        ASSERT_TRUE(date) << kind;
        for (const QString& impossible :
             {QStringLiteral("2026-02-30"), QStringLiteral("2026/13/01")}) {
            date->setText(impossible);
            // No product has been chosen in the sale or order form, yet the message is about the
            // date, so the date is checked ahead of the product.
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                              Qt::LeftButton);
            EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
                      QString::fromUtf8(label) +
                          QStringLiteral("は暦にある日付で入力してください（") + impossible +
                          QStringLiteral("）"))
                << kind;
        }
        // Closes the form by its own signal, so the next kind opens without the refused one in
        // front of it.
        Q_EMIT dialog->closeRequested();
    }
    EXPECT_TRUE(context().data.data().orders.empty());
    EXPECT_TRUE(context().data.data().expenses.empty());
}

// A sale dated in the closed books is refused with the closing day's message, which stands
// below the total without covering it.
TEST_F(SalesEntry, TheClosingDaysMessageLeavesTheTotalInSight) {
    {
        db::Db db(t.bridge());
        db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "2026-11-30");
    }
    // The closing day was written directly to the database, so the context has to reload its
    // shared settings before the form is used.
    QCoro::waitFor(context().data.refreshSharedSettings());
    root->resize(1024, 700);
    shell::Modal* dialog = open("sale");
    choose(dialog->findChild<QComboBox*>(QStringLiteral("productSelect")), tshirt);
    type(dialog, "quantityInput", QStringLiteral("2"));
    auto* date = dialog->findChild<screens::DateField*>(QStringLiteral("dateInput"));
    // 20 November lies before the closing day of 30 November, so this sale falls in the closed
    // books.
    korvela::testing::typeDate(date, QStringLiteral("2026-11-20"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("saveButton")),
                      Qt::LeftButton);
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("errorLabel"));
    // This refusal is waited for, whereas the other tests read the label straight after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 5000));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("締め日（2026年11月30日）以前の記録は")))
        << error->text().toStdString();
    // Showing the message changes the layout, so the geometry is measured only after the event
    // loop has had time to settle.
    QTest::qWait(30);
    auto* total = dialog->findChild<QLabel*>(QStringLiteral("totalLabel"));
    EXPECT_EQ(total->visibleRegion().boundingRect(), total->rect());  // whole, not cut
    // Both rectangles are mapped into the dialog's coordinates; their own positions are relative
    // to their parents and could not be compared directly.
    const QRect totalArea(total->mapTo(dialog, QPoint(0, 0)), total->size());
    const QRect errorArea(error->mapTo(dialog, QPoint(0, 0)), error->size());
    EXPECT_FALSE(totalArea.intersects(errorArea));
    // The wrapped message needs a certain height at its current width; a smaller label would cut
    // off its last lines.
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    screenshotWindow(QStringLiteral("quick-sale-closed"));
    EXPECT_TRUE(context().data.data().orders.empty());
}

TEST_F(SalesEntry, AnOrderLineFollowsItsProductAndSaysWhenItWillNotBeStored) {
    shell::Modal* dialog = open("order");
    auto* line = dialog->findChild<QWidget*>(QStringLiteral("orderLine"));
    auto* product = line->findChild<QComboBox*>(QStringLiteral("lineProduct"));
    auto* price = line->findChild<QLineEdit*>(QStringLiteral("lineUnitPrice"));
    auto* subtotal = line->findChild<QLabel*>(QStringLiteral("lineSubtotal"));
    // A price alone does not make a line count: without a product the subtotal asks for one, and
    // the total stays at 0 instead of 2,000.
    price->setText(QStringLiteral("2000"));
    EXPECT_EQ(subtotal->text(), QStringLiteral("商品を選んでください"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("totalLabel"))->text(),
              QStringLiteral("合計 ¥0"));

    // A typed price stays; a price a product put there follows the next product.
    choose(product, tshirt);
    EXPECT_EQ(price->text(), QStringLiteral("2000"));
    // Emptying the price ends the hold of the typed 2000, so the next product fills the field
    // again.
    price->clear();
    choose(product, cap);
    EXPECT_EQ(price->text(), QStringLiteral("3000"));
    choose(product, tshirt);
    EXPECT_EQ(price->text(), QStringLiteral("4400"));
    EXPECT_EQ(subtotal->text(), QStringLiteral("¥4,400"));
}

TEST_F(SalesEntry, ALongProductNameKeepsTheOrderFormInsideItsDialog) {
    const std::string name(72, 'W');  // wide letters: the worst a valid name can do
    // The name is captured by value, so the write has its own copy whenever it runs. Waiting on it
    // gives the new id, and the refresh that follows brings the product into the forms' lists.
    const RecordId wide = QCoro::waitFor(context().write([&db = context().db, name] {
        return db::createProduct(db, {.name = name, .price = 1200});
    }));
    QCoro::waitFor(context().data.refreshProducts());
    root->resize(1024, 700);
    shell::Modal* dialog = open("order");
    auto* product = dialog->findChild<QComboBox*>(QStringLiteral("lineProduct"));
    choose(product, wide);
    // The tooltip carries the full label with the price, so the name can still be read where the
    // box is too narrow for it.
    EXPECT_EQ(product->itemData(product->currentIndex(), Qt::ToolTipRole).toString(),
              QString::fromStdString(name) + QStringLiteral("（¥1,200）"));
    QTest::qWait(50);
    QScrollArea* scroll = dialog->scrollArea();
    // The content must fit the viewport and leave the horizontal bar no range; otherwise the long
    // name would push the other fields out of sight.
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    for (const char* shown : {"totalLabel", "dateInput", "addLineButton", "lineSubtotal"}) {
        auto* w = dialog->findChild<QWidget*>(QString::fromLatin1(shown));
        const QRect at(w->mapTo(dialog, QPoint(0, 0)), w->size());
        EXPECT_GE(at.left(), 0) << shown;
        EXPECT_LE(at.right(), dialog->width()) << shown;
    }
    screenshotWindow(QStringLiteral("order-form-long-name"));
}

TEST_F(SalesEntry, ANoticeRaisedOverADialogIsDrawnAboveIt) {
    context().showToast(QStringLiteral("error"), QStringLiteral("保存に失敗しました"));
    shell::Modal* dialog = open("sale");  // opened after the notice, raised above it
    // The description is 200 copies of one character with no spaces, so it has to wrap inside what
    // amounts to a single word.
    context().showToast(QStringLiteral("error"), QStringLiteral("売上の登録に失敗しました"),
                        QString(200, QChar(0x3042)));
    QTest::qWait(20);
    // Only direct children are searched, because the comparison below makes sense only among
    // siblings of the dialog.
    auto* toasts = dialog->parentWidget()->findChild<QWidget*>(QStringLiteral("toastArea"),
                                                               Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(toasts);
    const QObjectList& stack = dialog->parentWidget()->children();
    // Qt paints siblings in the order of the parent's child list, later ones on top, so a higher
    // index means drawn above. The notice area has to rise again over a dialog that was opened
    // after it.
    EXPECT_GT(stack.indexOf(toasts), stack.indexOf(dialog));
    EXPECT_GT(stack.indexOf(toasts),
              stack.indexOf(dialog->parentWidget()->findChild<QWidget*>(
                  QStringLiteral("modalBackdrop"), Qt::FindDirectChildrenOnly)));
    // A long text wraps: the notice grows instead of cutting it.
    auto* card = toasts->findChild<QWidget*>(QStringLiteral("toast"));
    EXPECT_GE(toasts->height(), card->heightForWidth(card->width()));
    // The fixed minimum backs up the check above, since heightForWidth gives -1 for a widget whose
    // height does not depend on its width, and any height would pass that.
    EXPECT_GT(toasts->height(), 80);
    screenshotWindow(QStringLiteral("toast-over-dialog"));
}

// On a small window a notice never lies over an open dialog's buttons: a click meant for
// 売上を登録 reaches it.
TEST_F(SalesEntry, ANoticeKeepsClearOfAnOpenDialogsButtons) {
    root->resize(1024, 700);
    QTest::qWait(20);
    shell::Modal* dialog = open("sale");
    context().showToast(QStringLiteral("success"), QStringLiteral("売上を登録しました"),
                        QStringLiteral("#1 ・ ¥8,800"));
    QTest::qWait(30);
    QWidget* host = dialog->parentWidget();
    auto* toasts =
        host->findChild<QWidget*>(QStringLiteral("toastArea"), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(toasts && toasts->isVisible());
    for (const char* name : {"saveButton", "cancelButton"}) {
        auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name));
        // The notice area's geometry is already in the host's coordinates, so the button, nested
        // deeper, is mapped there too.
        const QRect shown(button->mapTo(host, QPoint(0, 0)), button->size());
        EXPECT_FALSE(toasts->geometry().intersects(shown)) << name;
    }
    // Stricter than the button checks: the notice may not touch any part of the dialog.
    EXPECT_FALSE(toasts->geometry().intersects(dialog->geometry()));
    screenshotWindow(QStringLiteral("toast-beside-dialog"));
}
