/*
 * Checks expense handling in two layers. The ExpenseFigures tests call the filter, total and
 * form-check functions on plain values, with no window. The Expenses fixture seeds a database,
 * starts the shell, goes to the expenses page and then works its widgets by object name, comparing
 * labels, table cells, toasts and dialog requests with the records in context().data. Rows written
 * to the database while the shell runs are followed by a waited refresh. Saves and deletes finish
 * later than the click, so tests wait for a hidden form, a count or a toast before reading the
 * result, and dialog answers are queued before the event that asks.
 */
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include <gmock/gmock.h>

#include "ClosedBooks.h"
#include "DateField.h"
#include "ExpenseFigures.h"
#include "Format.h"
#include "Modal.h"
#include "ShellFixture.h"
#include "Widgets.h"

namespace korvela::testing {
namespace {

// ---- plain figures -------------------------------------------------------------------

Expense expenseOf(RecordId id, Yen amount, std::optional<std::string> category,
                  std::optional<CategoryKind> kind, std::string payee = {}, std::string memo = {}) {
    Expense e;
    e.id = id;
    e.amount = amount;
    // The category id is derived from the row id, so row 2 gets 20. A row without a category gets
    // neither an id nor a name.
    e.categoryId = category ? std::optional<RecordId>(id * 10) : std::nullopt;
    e.categoryName = std::move(category);
    e.categoryKind = kind;
    e.payee = std::move(payee);
    e.memo = std::move(memo);
    return e;
}

// Row 3 has no kind, so its 50 counts only in the overall total: 1000 + 300 + 50 = 1350, while
// fixed and variable together reach 1300.
TEST(ExpenseFigures, FiltersAndTotalsLeaveUncategorisedRowsToTheFirstTotal) {
    const std::vector<Expense> all = {
        expenseOf(1, 1000, "Shopify", CategoryKind::Fixed),
        expenseOf(2, 300, "送料", CategoryKind::Variable, "ヤマト", "3月分"),
        expenseOf(3, 50, std::nullopt, std::nullopt, "文具店"),
    };
    // Reduces the filtered pointers to ids in their given order, so the comparisons below check
    // the order of the rows as well as which ones are left.
    const auto ids = [](const std::vector<const Expense*>& rows) {
        std::vector<RecordId> out;
        for (const Expense* e : rows) out.push_back(e->id);
        return out;
    };
    using screens::ExpenseFilter;
    EXPECT_EQ(ids(screens::filterExpenses(all, {})), (std::vector<RecordId>{1, 2, 3}));
    EXPECT_EQ(ids(screens::filterExpenses(all, {.kind = CategoryKind::Fixed})),
              (std::vector<RecordId>{1}));
    EXPECT_EQ(ids(screens::filterExpenses(all, {.kind = CategoryKind::Variable})),
              (std::vector<RecordId>{2}));
    // 20 is the category id expenseOf gives row 2 (2 * 10).
    EXPECT_EQ(ids(screens::filterExpenses(all, {.categoryId = 20})), (std::vector<RecordId>{2}));
    // Spaces around the search text and the case of letters are ignored: " shopify " finds the
    // category name "Shopify".
    EXPECT_EQ(ids(screens::filterExpenses(all, {.search = " shopify "})),
              (std::vector<RecordId>{1}));
    // Only the memo of row 2, "3月分", contains this text, so the search has to look at memos too.
    EXPECT_EQ(ids(screens::filterExpenses(all, {.search = "3月"})), (std::vector<RecordId>{2}));

    const screens::ExpenseTotals totals = screens::expenseTotals(screens::filterExpenses(all, {}));
    EXPECT_EQ(totals.all, 1350);
    EXPECT_EQ(totals.fixed, 1000);
    EXPECT_EQ(totals.variable, 300);
}

// Only one message comes back per form. The last case lacks both a usable date and a category and
// expects the date message, which fixes the date check ahead of the category check.
TEST(ExpenseFigures, FormChecksRunInFieldOrder) {
    const auto check = [](screens::ExpenseFormText f) {
        // A case that leaves the date out has a null string and gets a valid day here. The
        // blank-date case holds a space, which is not null, so it reaches the check unchanged.
        if (f.date.isNull()) f.date = QStringLiteral("2026-12-14");
        // An empty result from checkExpenseForm means the form is accepted; it is turned into "ok"
        // so that every case can be compared as text.
        return screens::checkExpenseForm(f).value_or(QStringLiteral("ok")).toStdString();
    };
    // The amount cases separate kinds of bad input: "1.5" is a number but not whole, "-5" is whole
    // but under the minimum, "abc" is no number. Full-width "￥８，０００" is accepted with its sign and
    // comma. The 20-digit amount is beyond a 64-bit integer and must still get the upper-limit
    // message, not the one for non-numbers. A blank ratio passes, whereas "x" does not.
    const std::vector<std::pair<screens::ExpenseFormText, std::string>> cases = {
        {{.amount = QStringLiteral("1200"), .categoryId = 1}, "ok"},
        {{.amount = {}, .categoryId = 1}, "金額は1以上で入力してください"},
        {{.amount = QStringLiteral("1.5"), .categoryId = 1}, "金額は整数で入力してください"},
        {{.amount = QStringLiteral("-5"), .categoryId = 1}, "金額は1以上で入力してください"},
        {{.amount = QStringLiteral("abc"), .categoryId = 1}, "金額は数字で入力してください"},
        {{.amount = QStringLiteral("￥８，０００"), .categoryId = 1}, "ok"},
        {{.amount = QStringLiteral("99999999999999999999"), .categoryId = 1},
         "金額は99,999,999,999以下で入力してください"},
        {{.amount = QStringLiteral("1200")}, "カテゴリーを選択してください"},
        {{.amount = QStringLiteral("1200"),
          .categoryId = 1,
          .ratios = {{1, QStringLiteral("120")}}},
         "按分比率は100以下で入力してください"},
        {{.amount = QStringLiteral("1200"), .categoryId = 1, .ratios = {{1, QStringLiteral("-1")}}},
         "按分比率は0以上で入力してください"},
        {{.amount = QStringLiteral("1200"), .categoryId = 1, .ratios = {{1, QStringLiteral("x")}}},
         "按分比率は数字で入力してください"},
        {{.amount = QStringLiteral("1200"), .categoryId = 1, .ratios = {{1, {}}}}, "ok"},
        {{.date = QStringLiteral(" "), .amount = QStringLiteral("1200")}, "日付は必須です"},
    };
    for (const auto& [form, message] : cases) EXPECT_EQ(check(form), message);
}

// ---- screens ---------------------------------------------------------------------------

class Expenses : public ShellTest {
protected:
    // The products and expenses are written before startRoot, so they are already there when the
    // page first loads. The wait after navigate lets the event loop bring the page up before a
    // test looks for its widgets.
    void SetUp() override {
        db::Db db(t.bridge());
        tee = db::createProduct(db, {.name = "Tシャツ", .price = 4400});
        cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
        db::createExpense(db, {.expenseDate = "2026-12-01",
                               .amount = 3300,
                               .categoryId = 10,
                               .paymentMethod = "クレジットカード"});  // Shopify, fixed
        db::createExpense(db, {.expenseDate = "2026-12-02",
                               .amount = 800,
                               .categoryId = 7,
                               .payee = "ヤマト運輸"});  // 送料, variable
        // With no category this row is neither fixed nor variable. The page therefore starts at
        // 3300 + 800 + 500 = 4600 in all, of which 500 is in neither kind.
        db::createExpense(db, {.expenseDate = "2026-12-03", .amount = 500, .payee = "文具店"});
        startRoot(true, theme);
        context().app.navigate(QStringLiteral("expenses"));
        QTest::qWait(20);
    }
    // Finds the figure's widget by name and reads the statValue label inside it. Both must exist,
    // as the results are dereferenced directly.
    QString total(const char* name) {
        return root->findChild<QWidget*>(QString::fromLatin1(name))
            ->findChild<QLabel*>(QStringLiteral("statValue"))
            ->text();
    }
    QTableView* table() { return root->findChild<QTableView*>(QStringLiteral("expenseTable")); }
    int rows() { return table()->model()->rowCount(); }
    // Reads the display text from the view's model, so it works for rows scrolled out of sight.
    // The tests below use column 0 for the date, 1 for the category, 2 for the kind, 3 for the
    // payee and 7 for the row's actions.
    static QString cell(QTableView* view, int row, int column) {
        return view->model()->index(row, column).data().toString();
    }
    // Gives an empty string while there is no toast yet, so it can be polled from qWaitFor before
    // the first one appears.
    std::string lastToast() {
        const auto& toasts = context().toasts.history();
        return toasts.empty() ? std::string() : toasts.back().title.toStdString();
    }
    // Opens the new-expense form the way the app does, through the quick add. An ASSERT cannot be
    // used in a function that returns a value, so a failed opening is recorded here and the
    // pointer is returned all the same.
    shell::Modal* openForm() {
        context().app.openQuickAdd(QStringLiteral("expense"));
        auto* form = findAnywhere<shell::Modal>(QStringLiteral("quickAddDialog_expense"));
        EXPECT_TRUE(form && form->isVisible());
        return form;
    }

    // Read by SetUp when it starts the shell, so a derived fixture has to set it before calling
    // this class's SetUp.
    std::string theme = "light";
    // The product ids are kept because the form names each ratio field after its product, as
    // "ratio_" followed by the id.
    RecordId tee = 0;
    RecordId cap = 0;
};

// The totals follow the filtered list, not the whole book: with only fixed costs shown, the
// overall total falls from ¥4,600 to ¥3,300 and the variable one to ¥0.
TEST_F(Expenses, TheKindFilterDropsUncategorisedRowsFromListAndTotals) {
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(total("totalAll"), QStringLiteral("¥4,600"));
    EXPECT_EQ(total("totalFixed"), QStringLiteral("¥3,300"));
    EXPECT_EQ(total("totalVariable"), QStringLiteral("¥800"));
    screenshot(root.get(), QStringLiteral("expenses-page"));

    auto* kind = root->findChild<QComboBox*>(QStringLiteral("kindFilter"));
    kind->setCurrentIndex(kind->findText(QStringLiteral("固定費")));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(total("totalAll"), QStringLiteral("¥3,300"));
    EXPECT_EQ(total("totalVariable"), QStringLiteral("¥0"));
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("expenseCount"))->text(),
              QStringLiteral("1件"));

    kind->setCurrentIndex(0);
    auto* search = root->findChild<QLineEdit*>(QStringLiteral("expenseSearch"));
    search->setFocus();
    // The seeded Shopify row has no payee or memo, so this match has to come from its category
    // name, again without regard to case.
    typeText(search, QStringLiteral("shopify"));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(cell(table(), 0, 1), QStringLiteral("Shopify"));
}

// Saves twice from one form: first with a ratio over the limit, which must leave the data alone,
// then with a valid one, which must be stored field by field.
TEST_F(Expenses, ACommonExpenseWithManualRatiosIsStoredAsTypedAndRatio120IsRefused) {
    shell::Modal* form = openForm();
    QTest::qWait(10);
    // Opening the form puts the cursor in the amount field, so a user can type the sum at once.
    // The short wait before this lets the focus settle.
    EXPECT_EQ(QApplication::focusWidget(),
              form->findChild<QLineEdit*>(QStringLiteral("amountInput")));
    typeText(form->findChild<QLineEdit*>(QStringLiteral("amountInput")), QStringLiteral("12000"));
    QTest::mouseClick(form->findChild<shell::Switch*>(QStringLiteral("commonSwitch")),
                      Qt::LeftButton);
    auto* method = form->findChild<QComboBox*>(QStringLiteral("methodSelect"));
    method->setCurrentIndex(method->findText(QStringLiteral("商品ごとに手動")));
    auto* teeRatio = form->findChild<QLineEdit*>(QStringLiteral("ratio_") + QString::number(tee));
    auto* capRatio = form->findChild<QLineEdit*>(QStringLiteral("ratio_") + QString::number(cap));
    // The ratio fields are only of use once the expense is common and split by hand, hence the
    // switch and the method first. The test stops here if they are not shown, since the typing
    // below needs them.
    ASSERT_TRUE(teeRatio && capRatio && teeRatio->isVisible());
    typeText(teeRatio, QStringLiteral("120"));
    typeText(capRatio, QStringLiteral("30"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("按分比率は100以下で入力してください"));
    // Still the three seeded rows: the refused save has added nothing.
    EXPECT_EQ(context().data.data().expenses.size(), 3u);

    // Typing adds to what a field holds, so the refused 120 has to be cleared first.
    teeRatio->clear();
    typeText(teeRatio, QStringLiteral("30"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("expenseFoot"))->text(),
              QStringLiteral("金額: ¥12,000 ・ 商品ごとに手動"));
    screenshotWindow(QStringLiteral("expense-form-manual"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    // The form hides once the save has gone through. Reading the data before that could still find
    // the old list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(lastToast(), "経費を登録しました");
    // The new expense is expected at the head of the list. The seeded amounts are 3300, 800 and
    // 500, so the amount check would reveal another row in this place.
    const Expense& stored = context().data.data().expenses.front();
    EXPECT_EQ(stored.amount, 12000);
    EXPECT_TRUE(stored.isCommon);
    EXPECT_EQ(stored.allocationMethod, AllocationMethod::Manual);
    // Ratios are keyed by the product id as text. They need not add up to 100: 30 and 30 are kept
    // as typed and not scaled to 50 and 50.
    EXPECT_EQ(stored.allocationRatios,
              (AllocationRatios{{std::to_string(tee), 30}, {std::to_string(cap), 30}}));
    EXPECT_EQ(stored.categoryId, 1);  // the first category
    EXPECT_FALSE(stored.batchId);
}

TEST_F(Expenses, ADateAndAnAmountTypedAsShownAreStoredAsShown) {
    shell::Modal* form = openForm();
    // The date first, as the form shows it: the amount must not take its digits.
    typeDate(form->findChild<screens::DateField*>(QStringLiteral("dateInput")),
             QStringLiteral("2026-11-20"));
    auto* amount = form->findChild<QLineEdit*>(QStringLiteral("amountInput"));
    amount->setFocus();
    // Full-width digits and comma are turned into plain ones in the field itself, so the text
    // reads "8,000" and the stored amount is 8000.
    typeText(amount, QStringLiteral("８，０００"));
    EXPECT_EQ(amount->text(), QStringLiteral("8,000"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    const auto& all = context().data.data().expenses;
    // Looked up by amount instead of position, because the typed date is earlier than those of the
    // seeded rows. None of them has the amount 8000.
    const auto stored =
        std::find_if(all.begin(), all.end(), [](const Expense& e) { return e.amount == 8000; });
    ASSERT_NE(stored, all.end());
    EXPECT_EQ(stored->expenseDate, "2026-11-20");
}

// Escape on a form with changes asks 「変更を保存せずに閉じますか？」: キャンセル stays with what
// was typed, 破棄 closes, 保存 saves; an unchanged form closes without a question.
TEST_F(Expenses, EscapeOnAChangedFormAsksBeforeDroppingWhatWasTyped) {
    shell::Modal* form = openForm();
    // Counts the message boxes asked for so far. Comparing it with an earlier count shows whether
    // a step raised a question.
    const auto questions = [&] { return t.dialogs().messageRequests().size(); };
    const auto before = questions();
    // Nothing has been typed yet, so Escape closes the form and the number of questions stays the
    // same.
    QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("amountInput")), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(questions(), before);

    form = openForm();
    auto* amount = form->findChild<QLineEdit*>(QStringLiteral("amountInput"));
    amount->setFocus();
    typeText(amount, QStringLiteral("4800"));
    QTest::keyClick(amount, Qt::Key_Escape);  // no answer given: キャンセル
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(questions(), before + 1);
    const host::MessageRequest asked = t.dialogs().messageRequests().back();
    EXPECT_EQ(asked.message, QStringLiteral("変更を保存せずに閉じますか？"));
    EXPECT_EQ(asked.okLabel, QStringLiteral("保存"));
    EXPECT_EQ(asked.otherLabel, QStringLiteral("破棄"));
    EXPECT_EQ(asked.cancelLabel, QStringLiteral("キャンセル"));
    EXPECT_EQ(amount->text(), QStringLiteral("4800"));

    // Baseline for both remaining answers: discarding must leave this count as it is, saving must
    // raise it by one.
    const std::size_t stored = context().data.data().expenses.size();
    // Choice 1 is the 破棄 button: the form closes and nothing is stored. Choice 0, used further
    // down, is 保存.
    t.dialogs().setNextChoice(1);
    QTest::keyClick(amount, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(context().data.data().expenses.size(), stored);

    form = openForm();
    amount = form->findChild<QLineEdit*>(QStringLiteral("amountInput"));
    amount->setFocus();
    typeText(amount, QStringLiteral("4800"));
    t.dialogs().setNextChoice(0);
    // The close button leads to the same question as Escape, here answered with 保存.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("modalCloseButton")),
                      Qt::LeftButton);
    // Waits for the record itself, since the answer only starts the save.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return context().data.data().expenses.size() == stored + 1; }, 5000));
    EXPECT_FALSE(form->isVisible());
}

// Every field of the form is named for a screen reader by the label above it.
TEST_F(Expenses, EveryFieldOfTheFormIsNamedByItsLabel) {
    shell::Modal* form = openForm();
    QTest::qWait(20);
    QStringList unnamed;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Limits the check to visible line edits, combo boxes and text areas, which are what a
        // user fills in on a freshly opened form.
        if (!w->isVisible() || !(qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QPlainTextEdit*>(w)))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        // Collects the offenders instead of stopping at the first, so one failure lists every
        // unnamed field.
        if (!a || a->text(QAccessible::Name).isEmpty()) unnamed << w->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char(' ')).toStdString();
    // A name that is merely present could still be the wrong one, so one field is compared with
    // the exact text of its label.
    QAccessibleInterface* amount = QAccessible::queryAccessibleInterface(
        form->findChild<QLineEdit*>(QStringLiteral("amountInput")));
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->text(QAccessible::Name), QStringLiteral("金額 (円)"));
}

TEST_F(Expenses, TheWheelOverAPageFilterScrollsThePageInstead) {
    // Forty more rows make the page taller than the 700-pixel window set below. Without something
    // to scroll, the wheel could not move the page and the test would prove nothing, which the
    // ASSERT on the scroll bar guards.
    for (int i = 0; i < 40; ++i)
        db::createExpense(context().db,
                          {.expenseDate = "2026-11-01", .amount = 100 + i, .categoryId = 7});
    // Blocks until the refresh coroutine is done, so the new rows are in the shell's data before
    // the layout is measured.
    QCoro::waitFor(context().data.refreshExpenses());
    root->resize(1024, 700);
    QTest::qWait(50);
    auto* filter = root->findChild<QComboBox*>(QStringLiteral("categoryFilter"));
    auto* bar = root->findChild<QScrollArea*>(QStringLiteral("pageScroll"))->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int index = filter->currentIndex();
    const QPoint at = filter->rect().center();
    // An angle of -120 is one notch of an ordinary wheel, turned downwards. A plain QComboBox
    // would answer it by moving to another entry.
    QWheelEvent wheel(at, filter->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event directly and returns once it is handled, so the index and the
    // scroll position can be checked straight away.
    QApplication::sendEvent(filter, &wheel);
    EXPECT_EQ(filter->currentIndex(), index);
    EXPECT_GT(bar->value(), 0);
    EXPECT_FALSE(filter->hasFocus());
}

// The ratio filter shows only when there are many products. It narrows which ratio fields are
// visible and must not alter what was typed in them.
TEST_F(Expenses, AManualAllocationOverManyProductsCanBeFiltered) {
    shell::Modal* form = openForm();
    auto* filter = form->findChild<QLineEdit*>(QStringLiteral("ratioFilter"));
    QTest::mouseClick(form->findChild<shell::Switch*>(QStringLiteral("commonSwitch")),
                      Qt::LeftButton);
    auto* method = form->findChild<QComboBox*>(QStringLiteral("methodSelect"));
    method->setCurrentIndex(method->findText(QStringLiteral("商品ごとに手動")));
    EXPECT_FALSE(filter->isVisible());  // two products need no filter
    Q_EMIT form->closeRequested();

    // Ten more products make twelve, enough for the filter to appear. Their numbered names give
    // the search below a text that fits two of them.
    for (int i = 1; i <= 10; ++i)
        db::createProduct(context().db, {.name = "ステッカー " + std::to_string(i), .price = 300});
    QCoro::waitFor(context().data.refreshProducts());
    form = openForm();
    QTest::mouseClick(form->findChild<shell::Switch*>(QStringLiteral("commonSwitch")),
                      Qt::LeftButton);
    // method and filter were found during the first opening, so this relies on the dialog being
    // kept and shown again, not built anew.
    method->setCurrentIndex(method->findText(QStringLiteral("商品ごとに手動")));
    ASSERT_TRUE(filter->isVisible());
    auto* teeRatio = form->findChild<QLineEdit*>(QStringLiteral("ratio_") + QString::number(tee));
    // Set before the filter is typed, so that the value belongs to a field the filter then hides.
    teeRatio->setText(QStringLiteral("40"));
    typeText(filter, QStringLiteral("ステッカー 1"));
    EXPECT_FALSE(teeRatio->isVisible());
    int shown = 0;
    // Adds one for each visible ratio field. The filter box is called ratioFilter, without the
    // underscore, so it is not counted.
    for (QLineEdit* field : form->findChildren<QLineEdit*>())
        shown += field->objectName().startsWith(QStringLiteral("ratio_")) && field->isVisible();
    EXPECT_EQ(shown, 2);                                // ステッカー 1 and ステッカー 10
    EXPECT_EQ(teeRatio->text(), QStringLiteral("40"));  // a hidden ratio is kept
}

// Follows one expense with a receipt through the form, then exports the filtered list and deletes
// a row. Each dialog answer is queued just before the click that needs it.
TEST_F(Expenses, ReceiptsAreCopiedRowsDeletedAndTheShownRowsExported) {
    shell::Modal* form = openForm();
    typeText(form->findChild<QLineEdit*>(QStringLiteral("amountInput")), QStringLiteral("880"));
    // A file that cannot be read is refused; a real one is copied into receipts/.
    t.dialogs().setNextOpen({QDir(t.root()).filePath(QStringLiteral("missing.pdf"))});
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("receiptButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastToast() == "領収書の読み込みに失敗しました"; }, 5000));
    const QString receipt = QDir(t.root()).filePath(QStringLiteral("receipt.pdf"));
    {
        // The inner scope closes the file, and so writes it out in full, before the form is told
        // to read it.
        QFile file(receipt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A whole one: its cross-reference where "startxref" says.
        const QByteArray head = "%PDF-1.4\n1 0 obj <</Type/Catalog>> endobj\n";
        // The offsets have to be right for the file to count as whole. Object 1 starts at byte 9,
        // after the nine bytes of "%PDF-1.4" and its line break, and the xref table starts at
        // head.size(), which is 42.
        file.write(head +
                   "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
                   "trailer <</Size 2/Root 1 0 R>>\nstartxref\n" +
                   QByteArray::number(head.size()) + "\n%%EOF\n");
    }
    t.dialogs().setNextOpen({receipt});
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("receiptButton")),
                      Qt::LeftButton);
    // The label is empty until the file has been taken in, so its first text marks the end of the
    // copying.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->findChild<QLabel*>(QStringLiteral("receiptName"))->text().isEmpty(); },
        5000));
    // The copy gets a name of its own with a number in it, not the name of the chosen file,
    // receipt.pdf.
    EXPECT_THAT(form->findChild<QLabel*>(QStringLiteral("receiptName"))->text().toStdString(),
                ::testing::MatchesRegex("receipt-[0-9]+\\.pdf"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    const std::string copy = context().data.data().expenses.front().receiptPath;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(copy)));
    EXPECT_THAT(copy, ::testing::HasSubstr("/receipts/receipt-"));
    // The chosen file is copied, not moved, so the user's own one has to be there still.
    EXPECT_TRUE(QFile::exists(receipt));

    // Only the rows shown go to the workbook.
    auto* kind = root->findChild<QComboBox*>(QStringLiteral("kindFilter"));
    kind->setCurrentIndex(kind->findText(QStringLiteral("固定費")));
    const QString book = QDir(t.root()).filePath(QStringLiteral("fixed.xlsx"));
    t.dialogs().setNextSave(book);
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("exportExpenses")),
                      Qt::LeftButton);
    // The workbook is written after the click returns, hence the wait for the file to exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(book); }, 10000));
    EXPECT_EQ(t.dialogs().saveRequests().back().defaultPath,
              QStringLiteral("expenses-2026-12-14.xlsx"));

    // Delete asks first, then removes the row.
    kind->setCurrentIndex(0);
    t.dialogs().setNextAnswer(true);
    QTableView* view = table();
    // Counted after the kind filter has been set back, so a drop by one can only come from the
    // deletion and not from the filter.
    const int before = view->model()->rowCount();
    view->setFocus();
    view->selectRow(0);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() == before - 1; }, 5000));
    EXPECT_EQ(t.dialogs().messageRequests().back().message,
              QStringLiteral("この経費を削除しますか？"));
    EXPECT_EQ(lastToast(), "経費を削除しました");
}

// A row of the closed books shows it is filed instead of 編集 and 削除, and a click on it says
// why at once: no form, no question.
TEST_F(Expenses, AFiledRowShowsItIsFiledAndAsksNothing) {
    {
        db::Db db(t.bridge());
        // The closing day itself belongs to the closed books: the row of 1 December is filed,
        // while that of 3 December stays open.
        db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "2026-12-01");
    }
    // The setting was written straight to the database, so the shell has to read it again before
    // the table can show the row as filed.
    QCoro::waitFor(context().data.refreshSharedSettings());
    QTableView* view = table();
    // The rows are found by the date they show, so the test does not depend on the sort order. -1
    // stands for not found and is refused by the ASSERTs below.
    int filed = -1, open = -1;
    for (int r = 0; r < rows(); ++r) {
        const QString date = cell(view, r, 0);
        if (date == QStringLiteral("2026/12/01")) filed = r;
        if (date == QStringLiteral("2026/12/03")) open = r;
    }
    ASSERT_GE(filed, 0);
    ASSERT_GE(open, 0);
    EXPECT_EQ(cell(view, filed, 7), QStringLiteral("締め済み"));
    EXPECT_EQ(cell(view, open, 7), QStringLiteral("編集   削除"));
    const auto questions = t.dialogs().messageRequests().size();
    // visualRect gives viewport coordinates, which is why the click is sent to the viewport and
    // not to the view. It lands 4 pixels inside the right edge of the action cell.
    const QRect at = view->visualRect(view->model()->index(filed, 7));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(at.right() - 4, at.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "締め済みの経費です"; }, 5000));
    // An unchanged count shows that the click went to the toast without asking whether to delete.
    EXPECT_EQ(t.dialogs().messageRequests().size(), questions);
    EXPECT_EQ(rows(), 3);
}

// An expense may be without a category in the book, but the form does not save it that way: the
// first save is refused and the second, with a category chosen, goes through.
TEST_F(Expenses, AnUncategorisedExpenseIsGivenACategoryWhenEdited) {
    const RecordId lot = db::createBatch(context().db, {tee, "第1ロット", 10, "", {}});
    // Ties the seeded 文具店 row to the lot directly in the database, so there is a link for the edit
    // to keep. The refresh after it brings the link into the shell's data.
    context().db.exec("UPDATE expenses SET batch_id = ? WHERE payee = '文具店'",
                      Json::array({lot}));
    QCoro::waitFor(context().data.refreshExpenses());
    QTableView* view = table();
    int row = -1;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (cell(view, r, 3) == QStringLiteral("文具店")) row = r;
    ASSERT_GE(row, 0);
    view->setFocus();
    view->selectRow(row);
    // Return on a selected row opens it for editing. That form is a dialog named expenseForm, not
    // the quick-add one openForm looks for.
    QTest::keyClick(view, Qt::Key_Return);
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("expenseForm"));
    ASSERT_TRUE(form && form->isVisible());
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("amountInput"))->text(),
              QStringLiteral("500"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("カテゴリーを選択してください"));
    auto* category = form->findChild<QComboBox*>(QStringLiteral("categorySelect"));
    // The entries of the list carry the kind in brackets, whereas the stored category name checked
    // below is 梱包材 alone.
    category->setCurrentIndex(category->findText(QStringLiteral("梱包材（変動費）")));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(lastToast(), "経費を更新しました");
    for (const Expense& e : context().data.data().expenses)
        if (e.payee == "文具店") {
            EXPECT_EQ(e.categoryName, "梱包材");
            EXPECT_EQ(e.batchId, lot);  // the link shown in the form stays
        }
}

// The payment to the factory names the lot it pays: the purchase counts once, the lot lists
// the payment, and the year-end page no longer asks for the two to be tied.
TEST_F(Expenses, APaymentNamesTheLotItPaysAndTheLotListsIt) {
    // The lot's single cost item is 12000, the same sum as the payment entered below, and it also
    // appears in the text of the lot's entry.
    const RecordId lot = db::createBatch(context().db, {.productId = tee,
                                                        .batchName = "第1ロット",
                                                        .quantity = 12,
                                                        .costItems = {{"製造", 12000}},
                                                        .producedOn = "2026-11-02"});
    QCoro::waitFor(context().data.refreshProducts());
    shell::Modal* form = openForm();
    // Visibility is checked on the widget around the lot list, as that is what is shown or hidden
    // with the category.
    auto* lotRow = form->findChild<QComboBox*>(QStringLiteral("lotSelect"))->parentWidget();
    auto* category = form->findChild<QComboBox*>(QStringLiteral("categorySelect"));
    category->setCurrentIndex(category->findText(QStringLiteral("梱包材（変動費）")));
    EXPECT_FALSE(lotRow->isVisible());  // packing pays no lot
    category->setCurrentIndex(category->findText(QStringLiteral("商品仕入（変動費）")));
    ASSERT_TRUE(lotRow->isVisible());
    auto* lots = form->findChild<QComboBox*>(QStringLiteral("lotSelect"));
    // Entry 1 is the first lot, and its text joins the product, the lot name, the production date
    // and the cost. The Down key below moves from entry 0 to it.
    EXPECT_EQ(lots->itemText(1), QStringLiteral("Tシャツ ・ 第1ロット（2026年11月2日・¥12,000）"));
    lots->setFocus();
    // A key press counts as a choice by the user, so the combo box also emits activated, which
    // setCurrentIndex would not. Choosing the lot fills in its product as well.
    QTest::keyClick(lots, Qt::Key_Down);
    EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("productSelect"))->currentText(),
              QStringLiteral("Tシャツ"));
    typeText(form->findChild<QLineEdit*>(QStringLiteral("amountInput")), QStringLiteral("12000"));
    typeText(form->findChild<QLineEdit*>(QStringLiteral("payeeInput")), QStringLiteral("工場"));
    screenshotWindow(QStringLiteral("expense-form-lot"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    const auto& all = context().data.data().expenses;
    const auto paid =
        std::find_if(all.begin(), all.end(), [](const Expense& e) { return e.payee == "工場"; });
    ASSERT_NE(paid, all.end());
    EXPECT_EQ(paid->batchId, lot);
    EXPECT_EQ(paid->productId, tee);

    context().app.openProduct(tee);
    QTest::qWait(20);
    auto* payments = root->findChild<QLabel*>(QStringLiteral("lotPayments"));
    ASSERT_TRUE(payments);
    // The date was never typed in this test, so the expected text is built from the stored one
    // instead of a fixed day.
    EXPECT_EQ(payments->text(),
              QStringLiteral("支払い ¥12,000（") +
                  QString::fromStdString(domain::formatDateJa(paid->expenseDate)) +
                  QStringLiteral("・工場）"));
}

TEST_F(Expenses, CategoriesAreManagedWithTheirRules) {
    {
        db::Db db(t.bridge());
        // One category of the test's own, with one expense in it, so that its deletion later has a
        // row to leave uncategorised.
        const RecordId props = db::createExpenseCategory(db, {"撮影小物", CategoryKind::Fixed});
        db::createExpense(db, {.expenseDate = "2026-12-04",
                               .amount = 900,
                               .categoryId = props,
                               .payee = "写真スタジオ"});
    }
    QCoro::waitFor(context().data.refreshExpenses());
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("manageCategories")),
                      Qt::LeftButton);
    auto* manager = findAnywhere<shell::Modal>(QStringLiteral("categoryManager"));
    ASSERT_TRUE(manager && manager->isVisible());
    // The count includes the category just created. It goes to 21 when ステッカー製造 is added and back
    // to 20 after the deletion at the end.
    EXPECT_EQ(manager->findChildren<QWidget*>(QStringLiteral("categoryRow")).size(), 20);

    // A duplicate name is refused; a new one is added.
    auto* name = manager->findChild<QLineEdit*>(QStringLiteral("categoryNameInput"));
    typeText(name, QStringLiteral("Shopify"));
    QTest::mouseClick(manager->findChild<QPushButton*>(QStringLiteral("categorySubmit")),
                      Qt::LeftButton);
    // The refusal comes back only after the save has been tried, so the message is waited for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager->findChild<QLabel*>(QStringLiteral("categoryMessage"))->isVisible(); },
        5000));
    EXPECT_EQ(manager->findChild<QLabel*>(QStringLiteral("categoryMessage"))->text(),
              QStringLiteral("カテゴリーの保存に失敗しました（同名が既にある可能性があります）"));
    name->clear();
    typeText(name, QStringLiteral("ステッカー製造"));
    QTest::mouseClick(manager->findChild<QPushButton*>(QStringLiteral("categorySubmit")),
                      Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return context().data.data().categories.size() == 21; }, 5000));
    screenshotWindow(QStringLiteral("category-manager"));

    // Clicks the delete button of the visible row whose first label is the given name. If no row
    // matches, nothing is clicked, and it is left to the checks after the call to notice.
    const auto deleteRow = [&](const QString& category) {
        for (QWidget* row : manager->findChildren<QWidget*>(QStringLiteral("categoryRow")))
            if (row->isVisible() && row->findChild<QLabel*>()->text() == category)
                QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("deleteCategory")),
                                  Qt::LeftButton);
    };
    // A system category is not deleted.
    deleteRow(QStringLiteral("Shopify"));
    // Checked without a wait: the refusal is expected by the time the click returns, and no
    // question is answered for it.
    EXPECT_EQ(lastToast(), "初期カテゴリーは削除できません");
    EXPECT_EQ(context().data.data().categories.size(), 21u);
    // Nor is the purchase category renamed: the year end counts it by its name.
    for (QWidget* row : manager->findChildren<QWidget*>(QStringLiteral("categoryRow")))
        if (row->findChild<QLabel*>()->text() == QStringLiteral("商品仕入"))
            QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("editCategory")),
                              Qt::LeftButton);
    // Editing puts the current name in the field, so it is selected for the typed text to replace
    // it.
    name->selectAll();
    typeText(name, QStringLiteral("仕入"));
    QTest::mouseClick(manager->findChild<QPushButton*>(QStringLiteral("categorySubmit")),
                      Qt::LeftButton);
    EXPECT_EQ(manager->findChild<QLabel*>(QStringLiteral("categoryMessage"))->text(),
              QStringLiteral("「商品仕入」は決算書の仕入金額に数えるため、名前を変えられません"));
    EXPECT_EQ(context().data.data().categories.front().name, "商品仕入");
    // Leaves the edit, so that the manager no longer holds 商品仕入 when the next step deletes another
    // category.
    QTest::mouseClick(manager->findChild<QPushButton*>(QStringLiteral("categoryCancelEdit")),
                      Qt::LeftButton);

    // Deleting the category of an expense leaves it uncategorised: neither kind, and its own
    // figure above the list.
    t.dialogs().setNextAnswer(true);
    // This deletion asks first, and the yes queued above answers it. The expense of the category
    // stays in the list.
    deleteRow(QStringLiteral("撮影小物"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return context().data.data().categories.size() == 20; }, 5000));
    QTest::qWait(20);
    QTableView* view = table();
    // Without this flag the loop would pass even if the row had vanished from the table together
    // with its category.
    bool found = false;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (cell(view, r, 3) == QStringLiteral("写真スタジオ")) {
            found = true;
            EXPECT_EQ(cell(view, r, 1), QStringLiteral("未分類"));
            EXPECT_EQ(cell(view, r, 2), QStringLiteral("未分類"));
        }
    EXPECT_TRUE(found);
    auto* uncategorised = root->findChild<QWidget*>(QStringLiteral("totalUncategorised"));
    ASSERT_TRUE(uncategorised);
    EXPECT_TRUE(uncategorised->isVisible());
}

// An edit broken off with Escape must leave no trace. If the manager still held 商品仕入 when opened
// again, adding a category would rename that one instead.
TEST_F(Expenses, TheCategoryManagerOpensFreshAfterAnEdit) {
    const auto openManager = [&] {
        QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("manageCategories")),
                          Qt::LeftButton);
        return findAnywhere<shell::Modal>(QStringLiteral("categoryManager"));
    };
    shell::Modal* manager = openManager();
    ASSERT_TRUE(manager);
    for (QWidget* row : manager->findChildren<QWidget*>(QStringLiteral("categoryRow")))
        if (row->findChild<QLabel*>()->text() == QStringLiteral("商品仕入")) {
            QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("editCategory")),
                              Qt::LeftButton);
            break;
        }
    // Both buttons are used again after the dialog is closed and reopened, so the test relies on
    // the manager being the same object each time.
    auto* submit = manager->findChild<QPushButton*>(QStringLiteral("categorySubmit"));
    auto* cancel = manager->findChild<QPushButton*>(QStringLiteral("categoryCancelEdit"));
    EXPECT_EQ(submit->text(), QStringLiteral("更新"));
    EXPECT_TRUE(cancel->isVisible());
    // The heading is searched for by its text among all labels of the dialog.
    bool named = false;
    for (QLabel* label : manager->findChildren<QLabel*>())
        named |= label->text() == QStringLiteral("カテゴリーを編集: 商品仕入");
    EXPECT_TRUE(named);

    // Back from a confirmation box with the focus nowhere, Escape still closes the dialog.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    // The activation a window gets when a message box closes is sent by hand. In answer the
    // manager must take the focus again, otherwise the Escape key would have no widget to go to.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(manager->window(), &activate);
    QTest::qWait(10);
    // Stops the test if nothing has the focus, since keyClick needs a widget.
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(manager->isVisible());

    // Opened again, "new" adds a category and leaves 商品仕入 as it was.
    manager = openManager();
    EXPECT_EQ(submit->text(), QStringLiteral("追加"));
    EXPECT_FALSE(cancel->isVisible());
    auto* name = manager->findChild<QLineEdit*>(QStringLiteral("categoryNameInput"));
    EXPECT_TRUE(name->text().isEmpty());
    // Counted before the save, so that growth by one shows a category was added and not an
    // existing one changed.
    const std::size_t before = context().data.data().categories.size();
    typeText(name, QStringLiteral("梱包資材"));
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return context().data.data().categories.size() == before + 1; }, 5000));
    const auto& categories = context().data.data().categories;
    EXPECT_TRUE(std::any_of(categories.begin(), categories.end(),
                            [](const ExpenseCategory& c) { return c.name == "商品仕入"; }));
}

// Runs the same page in the dark theme. The theme is set first because the base SetUp hands it to
// startRoot.
class ExpensesDark : public Expenses {
protected:
    void SetUp() override {
        theme = "dark";
        Expenses::SetUp();
    }
};

// Produces pictures and compares no figures; within the body only openForm checks anything.
TEST_F(ExpensesDark, PageFormAndManagerInTheDarkLook) {
    screenshot(root.get(), QStringLiteral("expenses-page-dark"));
    shell::Modal* form = openForm();
    QTest::mouseClick(form->findChild<shell::Switch*>(QStringLiteral("commonSwitch")),
                      Qt::LeftButton);
    auto* method = form->findChild<QComboBox*>(QStringLiteral("methodSelect"));
    method->setCurrentIndex(method->findText(QStringLiteral("商品ごとに手動")));
    screenshotWindow(QStringLiteral("expense-form-manual-dark"));
    // The switch and the method have been changed, which Escape would ask about. The form is
    // hidden directly and the quick add closed, so that it does not cover the manager in the next
    // picture.
    form->hide();
    context().app.closeQuickAdd();
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("manageCategories")),
                      Qt::LeftButton);
    screenshotWindow(QStringLiteral("category-manager-dark"));
}

}  // namespace
}  // namespace korvela::testing
