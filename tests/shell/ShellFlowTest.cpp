/*
 * Drives the whole shell the way a user does, by mouse and keyboard, and checks the outcome both
 * on screen and in the state behind it. The fixture cases go through startRoot: by default it
 * stores finished settings and the main layout opens, while startRoot(false) leaves the settings
 * empty so that the setup wizard comes up. They then look widgets up by object name, send events
 * to them, and read the result from the app state, the toast store or a second Db on the same
 * bridge. The fixture's fixed clock and 700 ms toast lifetime supply expected values. The last
 * test needs no shell and checks Qt's own texts.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include "GateDialog.h"
#include "HostApp.h"
#include "MainLayout.h"
#include "Modal.h"
#include "ShellFixture.h"
#include "Theme.h"
#include "Toasts.h"
#include "Widgets.h"

using namespace korvela;
using korvela::testing::ShellTest;

namespace {

// The search covers all descendants and gives null when no button has the name. Callers use the
// result at once, so the key must match a real button: "orders" looks for "nav_orders".
QPushButton* navButton(QWidget* root, const char* key) {
    return root->findChild<QPushButton*>(QStringLiteral("nav_") + QLatin1String(key));
}

}  // namespace

// A start builds the page it opens on; the others come when first shown, and stay.
TEST_F(ShellTest, PagesAreBuiltWhenFirstShown) {
    startRoot();
    // startRoot waits only until the root reports ready, which does not promise that the first
    // page exists yet, hence a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root->findChild<QWidget*>(QStringLiteral("dashboardPage")); }, 5000));
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("productsPage")));
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("reportsPage")));
    context().app.navigate(QStringLiteral("products"));
    // Looked up with no event loop turn in between, so navigate() has to build and show the page
    // before it returns.
    QWidget* products = root->findChild<QWidget*>(QStringLiteral("productsPage"));
    ASSERT_TRUE(products);
    EXPECT_TRUE(products->isVisible());
    context().app.navigate(QStringLiteral("dashboard"));
    context().app.navigate(QStringLiteral("products"));
    // Compares pointers: after a visit to another page the very same widget must come back, not a
    // new one of the same name.
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("productsPage")), products);
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("reportsPage")));
}

TEST_F(ShellTest, LockedPageAsksAndOpensOnlyOnYes) {
    startRoot();
    ASSERT_NE(root->mainLayout(), nullptr);
    EXPECT_EQ(root->currentWidget(), root->mainLayout());
    EXPECT_EQ(find<QLabel>(QStringLiteral("sidebarCompany"))->text(),
              QStringLiteral("KORVELA STORE"));
    EXPECT_TRUE(navButton(root.get(), "orders")->property("locked").toBool());

    // The lines below run while the dialog is open, so the click must return without waiting for
    // an answer.
    QTest::mouseClick(navButton(root.get(), "orders"), Qt::LeftButton);
    auto* gate = find<shell::GateDialog>(QStringLiteral("gateDialog"));
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->isVisible());
    EXPECT_EQ(gate->findChild<QLabel*>(QStringLiteral("gateText"))->text(),
              QStringLiteral("「注文」ページは現在ロックされています。"));
    EXPECT_EQ(context().app.state().page, QStringLiteral("dashboard"));
    screenshotWindow(QStringLiteral("gate-dialog"));

    QTest::keyClick(gate, Qt::Key_Escape);
    // Runs the event loop briefly, so that work queued by the closing dialog is done before the
    // state is read.
    QTest::qWait(10);
    EXPECT_EQ(context().app.state().page, QStringLiteral("dashboard"));
    EXPECT_FALSE(context().app.state().pendingGatePage);
    // The click on the orders button must not leave it marked as current: after a refusal the mark
    // belongs to the page still shown.
    EXPECT_TRUE(navButton(root.get(), "dashboard")->isChecked());

    QTest::mouseClick(navButton(root.get(), "orders"), Qt::LeftButton);
    // Looked up afresh, since nothing here promises that the first dialog outlives its refusal.
    gate = find<shell::GateDialog>(QStringLiteral("gateDialog"));
    ASSERT_NE(gate, nullptr);
    QTest::mouseClick(gate->findChild<QPushButton*>(QStringLiteral("gateYesButton")),
                      Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(context().app.state().page, QStringLiteral("orders"));
    // Yes does more than open the page once: it also takes the lock off its button.
    EXPECT_FALSE(navButton(root.get(), "orders")->property("locked").toBool());
    EXPECT_TRUE(navButton(root.get(), "orders")->isChecked());

    // The sync indicator asks for the settings page through the gate.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("syncIndicator")), Qt::LeftButton);
    gate = find<shell::GateDialog>(QStringLiteral("gateDialog"));
    ASSERT_NE(gate, nullptr);
    // Unlocking is per page: orders is open by now, yet settings still asks.
    EXPECT_EQ(gate->findChild<QLabel*>(QStringLiteral("gateText"))->text(),
              QStringLiteral("「設定」ページは現在ロックされています。"));
}

TEST_F(ShellTest, ShortcutsOpenTheQuickAddDialogsEverywhere) {
    startRoot(false);  // during the first-run setup
    EXPECT_EQ(root->currentWidget()->objectName(), QStringLiteral("setupWizard"));
    QTest::keyClick(root.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(context().app.state().quickAdd, QStringLiteral("sale"));
    // The dialog may be a top-level window of its own, so the search is not limited to the root's
    // children.
    auto* sale = findAnywhere<shell::Modal>(QStringLiteral("quickAddDialog_sale"));
    ASSERT_NE(sale, nullptr);
    EXPECT_TRUE(sale->isVisible());

    // While a dialog is open, the other shortcut still works.
    QTest::keyClick(sale, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    // The state holds one quick-add value, so asking for the expense replaces the sale, and the
    // sale dialog has to hide in the same step.
    EXPECT_EQ(context().app.state().quickAdd, QStringLiteral("expense"));
    EXPECT_FALSE(sale->isVisible());
    auto* expense = findAnywhere<shell::Modal>(QStringLiteral("quickAddDialog_expense"));
    ASSERT_NE(expense, nullptr);
    EXPECT_TRUE(expense->isVisible());
    QTest::keyClick(expense, Qt::Key_Escape);
    // Escape must clear the state as well as hide the dialog. If only the dialog went, the state
    // would still claim that one is open.
    EXPECT_FALSE(context().app.state().quickAdd);
    EXPECT_FALSE(expense->isVisible());
}

TEST_F(ShellTest, QuickAddMenuOpensTheChosenDialog) {
    startRoot();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("quickAddButton")), Qt::LeftButton);
    auto* menu = find<QMenu>(QStringLiteral("quickAddMenu"));
    ASSERT_TRUE(menu->isVisible());
    QStringList labels;
    for (QAction* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels.size(), 4);
    // Only the end of the label is compared, which leaves room for something in front of the
    // words.
    EXPECT_TRUE(labels[0].endsWith(QStringLiteral("売上を追加")));
    menu->actions()[3]->trigger();
    // trigger() runs the action without closing the menu, as a real click would, so the menu is
    // hidden by hand.
    menu->hide();
    EXPECT_EQ(context().app.state().quickAdd, QStringLiteral("order"));
}

TEST_F(ShellTest, ToastsLeaveInTheOrderShown) {
    startRoot();
    shell::ToastStore& toasts = context().toasts;
    // Lifetimes on a clock of the test's own: nothing depends on how busy the machine is.
    qint64 now = 0;
    // The lambda reads now by reference, so each assignment moves the store's time at once. With
    // toasts shown at 0, 150 and 300 and a lifetime of 700, they fall due at 700, 850 and 1000.
    toasts.setClock([&now] { return now; });
    toasts.showToast(QStringLiteral("success"), QStringLiteral("一件目"), QStringLiteral("説明"));
    now += 150;
    toasts.showToast(QStringLiteral("error"), QStringLiteral("二件目"));
    now += 150;
    toasts.showToast(QStringLiteral("info"), QStringLiteral("三件目"));
    const auto titles = [&] {
        QStringList out;
        for (const auto& toast : toasts.toasts()) out << toast.title;
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("一件目"), QStringLiteral("二件目"),
                                     QStringLiteral("三件目")}));
    EXPECT_EQ(root->findChildren<QLabel*>(QStringLiteral("toastTitle")).size(), 3);
    auto* area = root->findChild<QWidget*>(QStringLiteral("toastArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isVisible());
    EXPECT_GT(area->height(), 100);
    // right() is x + width - 1, so this means a gap of 20 pixels: in a root 1280 wide the last
    // column of the area is 1259, leaving 1260 to 1279 free.
    EXPECT_EQ(area->geometry().right(), root->width() - 21);
    screenshot(root.get(), QStringLiteral("toasts"));

    // Tests the exact boundary: at 699 the first toast stays, at 700 it goes, so a toast ends when
    // its age reaches the lifetime, not after it.
    now = TOAST_MS - 1;
    toasts.expireDue();
    EXPECT_EQ(titles().size(), 3);
    now = TOAST_MS;
    toasts.expireDue();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("二件目"), QStringLiteral("三件目")}));
    // At 850 the second toast, shown at 150, is 700 old and leaves. The third, shown at 300, is
    // only 550 old and stays.
    now = TOAST_MS + 150;
    toasts.expireDue();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("三件目")});
    // 800 ms of real time pass while now stands at 850, so a timer that fires must still judge the
    // age by the clock set above.
    QTest::qWait(TOAST_MS + 100);  // the store's own timers remove nothing early either
    EXPECT_EQ(titles(), QStringList{QStringLiteral("三件目")});

    // A click removes a toast at once.
    auto* card = root->findChild<QFrame*>(QStringLiteral("toast"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    // The test's clock stands still, so the last toast cannot fall due here, and an empty list is
    // the work of the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.toasts().empty(); }, 300));
}

TEST_F(ShellTest, SetupWizardStoresEverySettingAndOpensTheDashboard) {
    startRoot(false);
    screenshot(root.get(), QStringLiteral("setup-welcome"));
    auto* next = find<QPushButton>(QStringLiteral("nextButton"));
    auto* back = find<QPushButton>(QStringLiteral("backButton"));
    EXPECT_FALSE(back->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    auto* company = find<QLineEdit>(QStringLiteral("companyInput"));
    company->clear();
    // Blanks alone do not count as a name. The text is typed rather than set, so the field reacts
    // as it does to a user.
    korvela::testing::typeText(company, QStringLiteral("   "));
    EXPECT_FALSE(next->isEnabled());
    company->clear();
    // Blanks around a real name are accepted. This checks only the button, because the name that
    // gets stored is typed again further down.
    korvela::testing::typeText(company, QStringLiteral(" 月とうさぎ "));
    EXPECT_TRUE(next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("currency_USD")), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>(QStringLiteral("currencyNote"))->text(),
              QStringLiteral("現在は表示用です。変換は将来対応予定です。"));
    screenshot(root.get(), QStringLiteral("setup-currency"));
    QTest::mouseClick(next, Qt::LeftButton);
    // Indexes start at 0 and months at 1, so index 3 is April, stored as 4 below.
    find<QComboBox>(QStringLiteral("fiscalMonthSelect"))->setCurrentIndex(3);
    QTest::mouseClick(next, Qt::LeftButton);
    // The fifth and last step, the logo, is reached: welcome, company, currency and fiscal month
    // lie behind it. Three steps back therefore lead to the company.
    EXPECT_EQ(next->text(), QStringLiteral("開始する"));

    // Back to the company step: clearing the name disables the way forward again.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(back, Qt::LeftButton);
    company->clear();
    EXPECT_FALSE(next->isEnabled());
    korvela::testing::typeText(company, QStringLiteral("月とうさぎ"));
    // Three clicks return to the logo step and the one after them finishes the setup. The name has
    // to be typed first, since a disabled button ignores clicks.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(next, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);

    // The second condition matters: with no main layout yet, two null pointers would compare equal
    // and end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root->currentWidget() == root->mainLayout() && root->mainLayout(); }, 5000));
    db::Db db(t.bridge());
    const Settings stored = db::getSettings(db);
    EXPECT_EQ(stored.companyName, "月とうさぎ");
    EXPECT_EQ(stored.currency, "USD");
    EXPECT_EQ(stored.fiscalStartMonth, 4);
    EXPECT_EQ(stored.logoPath, "");
    EXPECT_EQ(stored.themeMode, "system");
    EXPECT_EQ(stored.backupSchedule, "none");
    EXPECT_EQ(stored.backupRetention, 30);
    EXPECT_TRUE(stored.setupComplete);
    // One row for each of the eight settings checked above, so values the wizard never asked about
    // are written too.
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM settings")[0]["n"], 8);
    EXPECT_EQ(context().app.state().page, QStringLiteral("dashboard"));
    EXPECT_EQ(context().toasts.history().back().title,
              QStringLiteral("セットアップが完了しました"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("sidebarCompany"))->text(), QStringLiteral("月とうさぎ"));
}

TEST_F(ShellTest, TheSetupIsWalkedWithTheKeyboard) {
    startRoot(false);
    auto* next = find<QPushButton>(QStringLiteral("nextButton"));
    auto* company = find<QLineEdit>(QStringLiteral("companyInput"));
    // The focus may arrive only after the step is shown, so it is waited for before each key that
    // relies on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == next; }, 2000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // a focused button
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == company; }, 2000));
    // There is no clear() before this, unlike in the other setup tests: the text matches only if
    // the offered name was selected when the focus came and the first key replaced it.
    korvela::testing::typeText(company, QStringLiteral("月とうさぎ"));
    EXPECT_EQ(company->text(), QStringLiteral("月とうさぎ"));  // typed over the name offered
    QTest::keyClick(company, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == next; }, 2000));
}

TEST_F(ShellTest, SetupCopiesTheChosenLogoIntoTheApplicationFolder) {
    QTemporaryDir pictures;
    const QString picked = pictures.filePath(QStringLiteral("brand.png"));
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picked));
    // The answer to the file dialog is laid down in advance, before the button that asks for it is
    // pressed.
    t.dialogs().setNextOpen({picked});

    startRoot(false);
    auto* next = find<QPushButton>(QStringLiteral("nextButton"));
    // Four clicks lead from the welcome to the logo step. The company step lets them pass because
    // a name is already offered there.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(next, Qt::LeftButton);
    auto* logo = find<QPushButton>(QStringLiteral("logoButton"));
    EXPECT_EQ(logo->text(), QStringLiteral("ロゴを選択"));
    root->activateWindow();
    // QApplication::focusWidget() reports a widget only while its window is active, so activation
    // must come before setFocus() and the focus check below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    logo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(logo, Qt::Key_Space);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logo->text() == QStringLiteral("ロゴを変更"); }, 5000));
    // Enter now goes on, never back a step.
    EXPECT_EQ(QApplication::focusWidget(), next);
    // The name is built from the fixture's fixed clock in milliseconds and the extension of the
    // picked file, which makes it predictable here.
    const QString copy = t.paths().config + QStringLiteral("/logo-1797220800000.png");
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(t.dialogs().openRequests().last().filters[0].extensions,
              (QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                           QStringLiteral("webp")}));
    screenshot(root.get(), QStringLiteral("setup-logo"));

    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root->currentWidget() == root->mainLayout() && root->mainLayout(); }, 5000));
    db::Db db(t.bridge());
    // The stored path must be that of the copy: the picked file sits in a temporary folder that
    // disappears with this test.
    EXPECT_EQ(db::getSettings(db).logoPath, copy.toStdString());
}

TEST_F(ShellTest, SetupSaysWhyTheNameIsRefusedOrCutShort) {
    startRoot(false);
    auto* next = find<QPushButton>(QStringLiteral("nextButton"));
    QTest::mouseClick(next, Qt::LeftButton);
    auto* company = find<QLineEdit>(QStringLiteral("companyInput"));
    auto* hint = find<QLabel>(QStringLiteral("companyHint"));
    company->clear();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(next->toolTip(), QStringLiteral("会社名を入力してください"));
    EXPECT_EQ(hint->text(), QStringLiteral("会社名を入力してください"));

    korvela::testing::typeText(company, QStringLiteral("月とうさぎ"));
    // The limit is 80 characters and the name has 5, which leaves 75.
    EXPECT_EQ(hint->text(), QStringLiteral("あと75文字"));
    company->clear();
    korvela::testing::typeText(company, QString(81, QLatin1Char('a')));
    EXPECT_EQ(company->text().size(), 80);  // the 81st is not taken
    EXPECT_EQ(hint->text(), QStringLiteral("String must contain at most 80 character(s)"));
    // Reaching the limit is a notice, not an error: the 80 characters kept are a valid name, so
    // the way forward stays open.
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(next->toolTip().isEmpty());
    db::Db db(t.bridge());
    // Moving through the steps and typing write nothing; no settings row exists before the setup
    // is finished.
    EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM settings")[0]["n"], 0);
}

namespace {

// The darkest and lightest lightness of a widget as drawn.
std::pair<int, int> lightnessRange(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    // Both start at the opposite end of the 0 to 255 scale, so the first pixel replaces them. An
    // empty image would give {255, 0}.
    int low = 255;
    int high = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int l = image.pixelColor(x, y).lightness();
            low = std::min(low, l);
            high = std::max(high, l);
        }
    }
    return {low, high};
}

}  // namespace

TEST_F(ShellTest, MainWindowInBothThemes) {
    startRoot(true, "dark");
    EXPECT_EQ(context().app.state().resolvedTheme, QStringLiteral("dark"));
    screenshot(root.get(), QStringLiteral("main-dark"));
    auto* scroll = find<QWidget>(QStringLiteral("pageScroll"));
    auto* company = find<QLabel>(QStringLiteral("sidebarCompany"));
    // A point 4 pixels inside the lower right corner of the page area, in the root's coordinates
    // because the root is what gets grabbed. It serves for both themes.
    const QPoint corner =
        scroll->mapTo(root.get(), QPoint(scroll->width() - 4, scroll->height() - 4));
    // What a user sees: a dark page with light text, then a light page with dark text.
    EXPECT_LT(root->grab().toImage().pixelColor(corner).lightness(), 60);
    // The extremes find the text colour without knowing where the letters are: light text shows in
    // the highest value, dark text, below, in the lowest.
    EXPECT_GT(lightnessRange(company).second, 200);

    context().app.applyTheme(QStringLiteral("light"));
    QTest::qWait(20);
    screenshot(root.get(), QStringLiteral("main-light"));
    EXPECT_GT(root->grab().toImage().pixelColor(corner).lightness(), 220);
    EXPECT_LT(lightnessRange(company).first, 70);

    // A company name of the full 80 characters stays within the sidebar, whole in its tooltip.
    Settings settings = *context().app.state().settings;
    settings.companyName = std::string(80, 'W');
    context().app.setSettings(settings);
    QTest::qWait(20);
    // Maps the label's right edge into the root and compares it with the sidebar's width, which
    // works because the sidebar starts at the root's left edge.
    EXPECT_LE(company->mapTo(root.get(), QPoint(company->width(), 0)).x(),
              find<QWidget>(QStringLiteral("sidebar"))->width());
    company->grab();  // painted once, as on screen
    EXPECT_EQ(company->toolTip(), QString(80, QLatin1Char('W')));
    screenshot(root.get(), QStringLiteral("main-long-company"));
}

// A switch reached with the keyboard shows it, as every field does.
TEST_F(ShellTest, ASwitchShowsTheKeyboardsFocus) {
    startRoot();
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* toggle = new shell::Switch(&window);
    toggle->move(0, 40);
    window.resize(120, 80);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Puts the focus on the field first, so that the reference picture shows the switch without
    // it.
    before->setFocus();
    const QImage plain = toggle->grab().toImage();
    // Tab follows the order of creation, so the switch, made right after the field, is next in
    // line. Its value does not change, which leaves the focus as the difference between the
    // pictures.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(toggle->hasFocus());
    EXPECT_NE(toggle->grab().toImage(), plain);
}

TEST(QtTexts, ContextMenusAndFileDialogsReadJapanese) {
    // Must come before the widgets below are made, since they take their texts from the installed
    // translations when created.
    ASSERT_TRUE(korvela::host::installQtTranslations(*QCoreApplication::instance()));
    QLineEdit field;
    // Qt hands this menu over to the caller, who has to delete it.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    // Searched as one string, because an action's text can carry a mnemonic and a shortcut besides
    // the word itself.
    const QString all = texts.join(QLatin1Char('|'));
    for (const char* word : {"元に戻す", "切り取り", "コピー", "貼り付け"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(word))) << all.toStdString();

    QFileDialog dialog;
    // A native dialog belongs to the platform and offers no button box to inspect; Qt's own is
    // made of widgets that findChild can reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
}
