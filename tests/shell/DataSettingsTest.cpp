/*
 * Runs the data page and the settings page as real widgets and checks what a user would see
 * together with what ends up in the database, the backup files and the sync status. The helpers
 * find widgets by object name, send clicks or keys, then spin the event loop until a toast, a
 * table row or a dialog request shows the outcome. Dialog answers and picked files are queued on
 * the shared test environment before the click that needs them. Backups, restores and saves finish
 * after the click has returned, so the tests wait for their results before reading them. Sync
 * phases are mostly set straight on the status object, with the panel and the sidebar indicator
 * expected to follow.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>

#include <filesystem>

#include <gmock/gmock.h>

#include "Backups.h"
#include "ClosedBooks.h"
#include "Repositories.h"
#include "ShellFixture.h"
#include "SyncEngine.h"
#include "SyncIndicator.h"
#include "SyncLog.h"
#include "SyncMeta.h"
#include "Widgets.h"

namespace korvela::testing {
namespace {

// Opens the data page on books that hold exactly one product, so a restore can be judged by which
// product names are left afterwards.
class DataPage : public ShellTest {
protected:
    void SetUp() override {
        // The product is written before startRoot, so the books already hold it when the
        // application starts and a first backup contains it.
        db::Db db(t.bridge());
        db::createProduct(db, {.name = "Tシャツ", .price = 4400});
        startRoot(true, theme);
        context().app.navigate(QStringLiteral("data"));
        QTest::qWait(20);
    }
    void click(const char* name) {
        // A fatal assertion inside a helper leaves only the helper. The calling test goes on and
        // fails at its next wait, so the button's name is printed here.
        auto* button = root->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::string lastToast() {
        const auto& toasts = context().toasts.history();
        return toasts.empty() ? std::string() : toasts.back().title.toStdString();
    }
    // Only the newest title is compared, and one that is already there satisfies the wait at once.
    // A step that raises the same title twice running needs another sign of progress, such as a
    // row count or the toast ids used by saveAndWait.
    bool waitToast(const std::string& title) {
        return QTest::qWaitFor([&] { return lastToast() == title; }, 8000);
    }
    // Looked up afresh on each call, because one test tears down root and builds a new one, which
    // would leave a stored pointer dangling.
    QTableWidget* history() {
        return root->findChild<QTableWidget*>(QStringLiteral("backupHistory"));
    }
    // Clicks the left ("復元") or right ("削除") half of a row's action cell.
    void actOnRow(int row, bool right) {
        QTableWidget* table = history();
        // Both actions share the single text cell in column 4, so the position of the click
        // decides which one runs: 4 pixels inside the left edge restores, 4 pixels inside the
        // right edge deletes. The row must already exist, which is why callers usually wait for
        // rowCount first.
        const QRect at = table->visualItemRect(table->item(row, 4));
        // visualItemRect answers in viewport coordinates and an item view takes its mouse events
        // there, so the click is sent to the viewport and not to the table.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          QPoint(right ? at.right() - 4 : at.left() + 4, at.center().y()));
    }
    // Reads the data the application has loaded, not the database file. A test that writes to the
    // database itself awaits data.refresh() before it relies on these names.
    std::vector<std::string> productNames() {
        std::vector<std::string> names;
        for (const Product& p : context().data.data().products) names.push_back(p.name);
        return names;
    }

    // Read by SetUp, which runs after all constructors, so a derived fixture can pick another
    // theme in its constructor.
    std::string theme = "light";
};

// A backup started from the keyboard leaves the keyboard on its button, not on the sidebar's
// sync indicator, where the next Enter would open the settings gate.
TEST_F(DataPage, TheKeyboardStaysOnTheButtonThatWasPressed) {
    // focusWidget() is null while no window of the application is active, so the window has to be
    // active before the focus can be checked.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    auto* create = root->findChild<QPushButton*>(QStringLiteral("createBackup"));
    create->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), create);
    QTest::keyClick(create, Qt::Key_Space);
    ASSERT_TRUE(waitToast("バックアップを作成しました"));
    // Qt moves the focus off a widget that gets disabled. The toast may come before the button is
    // enabled again, so the focus is judged only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return create->isEnabled(); }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), create)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("none"));
}

// A file the restore refuses is said at once, before any question; one from before the
// closing day names in the question the filed records it would change.
TEST_F(DataPage, ARestoreIsCheckedBeforeItsQuestion) {
    click("createBackup");
    ASSERT_TRUE(waitToast("バックアップを作成しました"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history()->rowCount() == 1; }, 5000));
    // Copied as a string, because the backup list it comes from is loaded again further down.
    const std::string file = context().data.data().backups.front().filePath;
    {
        // These records are newer than the backup, so restoring would remove them. Order #9 is
        // dated 2026-11-02, before the closing day 2026-11-30, and so has to be named in the
        // question.
        db::Db db(t.bridge());
        const RecordId cap = db::createProduct(db, {.name = "キャップ", .price = 3000});
        db::createOrder(
            db, {.orderNumber = "#9", .orderDate = "2026-11-02", .items = {{cap, "", 1, 3000}}});
        db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "2026-11-30");
    }
    // The order and the closing day were written through a separate connection, so the application
    // is made to load them before the click.
    QCoro::waitFor(context().data.refresh());
    // Earlier requests stay in the list, so a new question is recognised by the count growing past
    // this value.
    const qsizetype asked = t.dialogs().messageRequests().size();
    // Answering no leaves the books and the backup as they are, so the same row can be tried again
    // below.
    t.dialogs().setNextAnswer(false);
    actOnRow(0, false);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return t.dialogs().messageRequests().size() > asked; }, 5000));
    EXPECT_EQ(
        t.dialogs().messageRequests().back().message,
        QStringLiteral("このバックアップから復元します。アプリが再起動します。よろしいですか？"
                       "\n\n締め日（2026年11月30日）以前の次の記録が、バックアップの内容に"
                       "変わります。締め日はそのまま残ります:\n・「注文」 #9（2026年11月2日）"));

    // Written into by hand: refused at once, with no question.
    QProcess tool;
    // Needs the sqlite3 command-line tool on the path. The trigger's body changes no data, so the
    // refusal can rest only on the schema having something the application does not create.
    tool.start(QStringLiteral("sqlite3"),
               {QString::fromStdString(file),
                QStringLiteral(
                    "CREATE TRIGGER tenfold AFTER INSERT ON order_items BEGIN SELECT 1; END;")});
    ASSERT_TRUE(tool.waitForFinished(15000));
    // Taken after the declined question. An equal count at the end shows that the refusal came
    // without asking.
    const qsizetype before = t.dialogs().messageRequests().size();
    actOnRow(0, false);
    ASSERT_TRUE(waitToast("バックアップの復元に失敗しました"));
    EXPECT_EQ(context().toasts.history().back().description.toStdString(),
              "このバックアップはアプリが作るデータベースの形と違うため戻せません（アプリにない"
              "トリガー「tenfold」があります）");
    EXPECT_EQ(t.dialogs().messageRequests().size(), before);
    // Covers both attempts: neither the declined restore nor the refused one may relaunch the
    // application.
    EXPECT_EQ(t.restarts, 0);
}

TEST_F(DataPage, BackupsAreMadeListedDeletedAndRestoredOneAtATime) {
    EXPECT_TRUE(root->findChild<QLabel*>(QStringLiteral("noBackups"))->isVisible());
    // A second request while the first runs is dropped.
    click("createBackup");
    // No wait stands between the click and this check, so the buttons must already be off when the
    // click returns. That is what makes the next click have no effect.
    EXPECT_FALSE(root->findChild<QPushButton*>(QStringLiteral("createJsonBackup"))->isEnabled());
    click("createBackup");
    ASSERT_TRUE(waitToast("バックアップを作成しました"));
    click("createJsonBackup");
    ASSERT_TRUE(waitToast("JSON完全バックアップを作成しました"));
    // Three clicks, but two rows: the second createBackup click must not have produced a backup of
    // its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history()->rowCount() == 2; }, 5000));
    EXPECT_EQ(context().data.data().backups.size(), 2u);
    // The newest backup comes first, so the JSON one made second is row 0 and the database one is
    // row 1. The calls to backups.front() below rely on the same order.
    EXPECT_EQ(history()->item(0, 2)->text(), QStringLiteral("JSON"));
    EXPECT_EQ(history()->item(1, 2)->text(), QStringLiteral("DB"));
    EXPECT_EQ(history()->item(1, 4)->text(), QStringLiteral("復元   削除"));
    EXPECT_TRUE(history()->item(1, 3)->text().endsWith(QStringLiteral(" KB")))
        << history()->item(1, 3)->text().toStdString();  // sizes as people read them
    EXPECT_THAT(root->findChild<QLabel*>(QStringLiteral("backupSummary"))->text().toStdString(),
                ::testing::HasSubstr("現在 2件 / 合計 "));
    // A JSON backup of the history is restored from its row too; a no keeps the books.
    EXPECT_EQ(history()->item(0, 4)->text(), QStringLiteral("復元   削除"));
    t.dialogs().setNextAnswer(false);
    actOnRow(0, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !t.dialogs().messageRequests().isEmpty() &&
                   t.dialogs().messageRequests().back().message.startsWith(
                       QStringLiteral("JSONバックアップから復元します。"));
        },
        5000));
    EXPECT_EQ(productNames().size(), 1u);
    screenshot(root.get(), QStringLiteral("data-page-") + QString::fromStdString(theme));

    // The JSON record goes, with its file.
    const std::string jsonFile = context().data.data().backups.front().filePath;
    t.dialogs().setNextAnswer(true);
    actOnRow(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history()->rowCount() == 1; }, 5000));
    EXPECT_EQ(t.dialogs().messageRequests().back().message,
              QStringLiteral("このバックアップを削除しますか？"));
    EXPECT_FALSE(std::filesystem::exists(jsonFile));

    // A later product is gone again after the restore; the application relaunches.
    QCoro::waitFor(context().write(
        [&db = context().db] { db::createProduct(db, {.name = "あとから", .price = 100}); }));
    t.dialogs().setNextAnswer(true);
    // With the JSON row deleted, the database backup has moved up from row 1 to row 0.
    actOnRow(0, false);
    ASSERT_TRUE(waitToast("バックアップから復元します"));
    EXPECT_EQ(
        t.dialogs().messageRequests().back().message,
        QStringLiteral("このバックアップから復元します。アプリが再起動します。よろしいですか？"));
    // The relaunch is only counted in t.restarts, so the test carries on in the same process and
    // has to load the restored books itself with refresh().
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.restarts == 1; }, 3000));
    QCoro::waitFor(context().data.refresh());
    EXPECT_THAT(productNames(), ::testing::ElementsAre("Tシャツ"));

    // Relaunched: the history lists the backups in the folder, the books the restore
    // replaced among them, and those can be restored in turn.
    root.reset();
    appContext.reset();
    startRoot(true, theme);
    context().app.navigate(QStringLiteral("data"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history()->rowCount() == 2; }, 5000));
    EXPECT_EQ(history()->item(0, 2)->text(), QStringLiteral("復元前"));
    EXPECT_EQ(history()->item(0, 4)->text(), QStringLiteral("復元   削除"));
    EXPECT_EQ(history()->item(1, 2)->text(), QStringLiteral("DB"));
    t.dialogs().setNextAnswer(true);
    actOnRow(0, false);
    ASSERT_TRUE(waitToast("バックアップから復元します"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.restarts == 2; }, 3000));
    QCoro::waitFor(context().data.refresh());
    // The replaced books were set aside when あとから was already in them, so restoring that copy
    // brings both products back.
    EXPECT_THAT(productNames(), ::testing::UnorderedElementsAre("Tシャツ", "あとから"));
}

TEST_F(DataPage, AJsonFileIsRestoredAndAForeignOneRefused) {
    click("createJsonBackup");
    ASSERT_TRUE(waitToast("JSON完全バックアップを作成しました"));
    const std::string backupFile = context().data.data().backups.front().filePath;
    QCoro::waitFor(context().write(
        [&db = context().db] { db::createProduct(db, {.name = "あとから", .price = 100}); }));
    // The application now has two products loaded while the backup file holds one, which is the
    // difference the question later reports as 2件 → 1件.
    QCoro::waitFor(context().data.refresh());

    const QString foreign = QDir(t.root()).filePath(QStringLiteral("other.json"));
    QFile file(foreign);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Well-formed JSON with a different app name, so the refusal comes from the check of whose
    // file it is and not from a parse error.
    file.write(R"({"app": "OTHER", "tables": {}})");
    // Closing flushes the text to disk before the page opens the same file.
    file.close();
    // Refused before anything is asked.
    const auto questions = t.dialogs().messageRequests().size();
    // The file picker is answered from this queue, so the choice must be set before the button is
    // pressed.
    t.dialogs().setNextOpen({foreign});
    click("restoreJson");
    ASSERT_TRUE(waitToast("JSONから復元できません"));
    // The picker opened where the app keeps its backups.
    EXPECT_EQ(t.dialogs().openRequests().back().defaultPath,
              QString::fromStdString(context().db.getAppDataDir()) + QStringLiteral("/backups"));
    EXPECT_EQ(context().toasts.history().back().description,
              QStringLiteral("KORVELA Financeのバックアップファイルではありません"));
    EXPECT_EQ(t.dialogs().messageRequests().size(), questions);
    EXPECT_EQ(productNames().size(), 2u);

    t.dialogs().setNextOpen({QString::fromStdString(backupFile)});
    t.dialogs().setNextAnswer(true);
    click("restoreJson");
    ASSERT_TRUE(waitToast("JSONから完全復元しました"));
    const QString question = t.dialogs().messageRequests().back().message;
    EXPECT_TRUE(question.startsWith(QStringLiteral(
        "JSONバックアップから復元します。現在のデータは置き換えられます。よろしいですか？")));
    EXPECT_TRUE(question.contains(QStringLiteral("「商品」 2件 → 1件"))) << question.toStdString();
    // The test calls no refresh() here, so the restored data must already be loaded when the
    // success toast appears.
    EXPECT_THAT(productNames(), ::testing::ElementsAre("Tシャツ"));
    // The books it replaced are kept, listed as a backup made before a restore.
    const auto& backups = context().data.data().backups;
    // Found by its file name and not by its row, so the check does not depend on where the copy
    // lands in the list.
    const auto kept = std::find_if(backups.begin(), backups.end(), [](const BackupRecord& b) {
        return backup::isPreRestoreBackup(b.fileName);
    });
    ASSERT_NE(kept, backups.end());
    // Counted by a separate tool straight from the kept file: 2 is the number of products before
    // the restore, while the loaded books now show 1. The tool ends its output with a line break,
    // hence trimmed().
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QString::fromStdString(kept->filePath),
                                             QStringLiteral("SELECT COUNT(*) FROM products")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(sqlite.readAllStandardOutput().trimmed(), QByteArray("2"));
}

TEST_F(DataPage, WhereTheBooksLiveFollowsSync) {
    const auto privacy = [&] {
        return root->findChild<QLabel*>(QStringLiteral("dataPrivacy"))->text().toStdString();
    };
    EXPECT_THAT(privacy(), ::testing::HasSubstr("内にのみ保存されます"));
    // The phase is set directly, with no connection behind it. The short wait lets the change
    // reach the label before it is read again.
    context().syncStatus.setPhase(QStringLiteral("online"));
    QTest::qWait(20);
    EXPECT_THAT(privacy(), ::testing::HasSubstr("同期先のクラウドにも送られます"));
    context().syncStatus.setPhase(QStringLiteral("disabled"));
    QTest::qWait(20);
    EXPECT_THAT(privacy(), ::testing::HasSubstr("内にのみ保存されます"));
}

TEST_F(DataPage, ACorruptBackupIsRefusedAndTheBooksStay) {
    const std::string dir = context().db.getAppDataDir() + "/backups";
    std::filesystem::create_directories(dir);
    const std::string broken = dir + "/korvela-finance-20261201-120000.db";
    {
        QFile out(QString::fromStdString(broken));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Begins with the 16 bytes that open every SQLite file, followed by filler, so a look at
        // the header alone would accept it. The zero byte is added separately because a string
        // literal passed to QByteArray ends at its first zero. 15 + 1 + 4096 gives the 4112
        // recorded as its size below.
        out.write(QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(4096, 'x'));
    }
    QCoro::waitFor(context().write([&db = context().db, broken] {
        db::insertBackupRecord(db, {"korvela-finance-20261201-120000.db", broken, "db", 4112});
    }));
    // Brings the inserted record into the history, so that row 0 exists for the click.
    QCoro::waitFor(context().data.refreshBackups());
    // A yes is ready, so nothing but the check of the file can stop this restore.
    t.dialogs().setNextAnswer(true);
    actOnRow(0, false);
    ASSERT_TRUE(waitToast("バックアップの復元に失敗しました"));
    EXPECT_THAT(context().toasts.history().back().description.toStdString(),
                ::testing::HasSubstr("バックアップファイルが壊れています"));
    // A relaunch follows its toast with a delay, so zero restarts means something only after some
    // time has passed.
    QTest::qWait(1000);
    EXPECT_EQ(t.restarts, 0);
    EXPECT_THAT(productNames(), ::testing::ElementsAre("Tシャツ"));
    EXPECT_TRUE(root->findChild<QPushButton*>(QStringLiteral("createBackup"))->isEnabled());
}

class DataPageDark : public DataPage {
protected:
    // Must be set here: by the time a SetUp of this class had called the base one, the root would
    // already be built in the light theme.
    DataPageDark() { theme = "dark"; }
};

TEST_F(DataPageDark, HistoryInTheDarkLook) {
    for (const char* name : {"createBackup", "createJsonBackup", "createBackup"}) {
        // Each round waits for one backup more than before, so all three are in the history when
        // the picture is taken.
        const std::size_t before = context().data.data().backups.size();
        click(name);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return context().data.data().backups.size() == before + 1; }, 8000));
    }
    QTest::qWait(50);
    screenshot(root.get(), QStringLiteral("data-page-dark"));
    // An action running: every action button off, the bar moving.
    click("createJsonBackup");
    EXPECT_FALSE(root->findChild<QPushButton*>(QStringLiteral("restoreJson"))->isEnabled());
    // Grabbed directly, and only when the variable names a folder, because the busy state lasts no
    // longer than the backup itself.
    if (const QString folder = qEnvironmentVariable("KORVELA_SCREENSHOTS"); !folder.isEmpty())
        root->grab().save(folder + QStringLiteral("/data-page-busy-dark.png"));  // before it ends
    // Lets the running backup finish before the fixture is torn down around it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root->findChild<QPushButton*>(QStringLiteral("createBackup"))->isEnabled(); },
        8000));
}

// ---- settings ---------------------------------------------------------------------------

class SettingsPage : public ShellTest {
protected:
    void SetUp() override {
        startRoot();
        context().app.navigate(QStringLiteral("settings"));
        QTest::qWait(20);
    }
    QLineEdit* field(const char* name) {
        return root->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // Clears first, since typing adds to what the field already shows: 366 typed after 30 would
    // give 30366.
    void retype(const char* name, const QString& text) {
        field(name)->clear();
        typeText(field(name), text);
    }
    std::pair<std::string, std::string> saveAndWait() {
        // Notices leave by themselves: a new one is known by its id.
        const auto newest = [&] {
            // Zero stands for an empty history, so the first toast counts as new as long as its id
            // is above zero.
            const auto& toasts = context().toasts.history();
            return toasts.empty() ? 0 : toasts.back().id;
        };
        const int before = newest();
        QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("saveSettings")),
                          Qt::LeftButton);
        // Not an ASSERT, because those return without a value and cannot be used in a function
        // that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return newest() > before; }, 5000));
        const auto& toast = context().toasts.history().back();
        return {toast.title.toStdString(), toast.description.toStdString()};
    }
};

TEST_F(SettingsPage, RetentionAndNameRulesAndTheLookAppliedAtOnce) {
    EXPECT_EQ(field("companyInput")->text(), QStringLiteral("KORVELA STORE"));
    screenshot(root.get(), QStringLiteral("settings-light"));
    // One value just above the upper limit of 365, one that is not whole and one below the lower
    // limit, each with the exact reason the toast must give.
    const std::vector<std::pair<QString, std::string>> refused = {
        {QStringLiteral("366"), "Number must be less than or equal to 365"},
        {QStringLiteral("2.5"), "Expected integer, received float"},
        {QStringLiteral("-1"), "Number must be greater than or equal to 1"},
    };
    for (const auto& [typed, why] : refused) {
        retype("retentionInput", typed);
        EXPECT_EQ(saveAndWait(), std::make_pair(std::string("設定の保存に失敗しました"), why));
    }
    // None of the three refused values may have reached the database.
    EXPECT_EQ(db::getSettings(context().db).backupRetention, 30);

    // Blanks alone count as no name. The retention field is left empty in the same save, and the
    // toast must speak about the name.
    retype("companyInput", QStringLiteral("   "));
    retype("retentionInput", {});
    EXPECT_EQ(saveAndWait(), std::make_pair(std::string("設定の保存に失敗しました"),
                                            std::string("会社名・ブランド名を入力してください")));

    retype("companyInput", QStringLiteral("KORVELA GOODS"));
    // Zero is not refused the way -1 is: the save succeeds and the retention read back below is
    // 30.
    retype("retentionInput", QStringLiteral("0"));
    auto* theme = root->findChild<QComboBox*>(QStringLiteral("themeSelect"));
    // Chosen by the stored value and not by position or label, so reordering or rewording the
    // entries does not break the test.
    theme->setCurrentIndex(theme->findData(QStringLiteral("dark")));
    auto* schedule = root->findChild<QComboBox*>(QStringLiteral("scheduleSelect"));
    schedule->setCurrentIndex(schedule->findData(QStringLiteral("daily")));
    EXPECT_EQ(saveAndWait().first, "設定を保存しました");
    const Settings stored = db::getSettings(context().db);
    EXPECT_EQ(stored.companyName, "KORVELA GOODS");
    EXPECT_EQ(stored.backupRetention, 30);
    EXPECT_EQ(stored.backupSchedule, "daily");
    EXPECT_TRUE(stored.setupComplete);
    EXPECT_EQ(context().app.state().resolvedTheme, QStringLiteral("dark"));
    QTest::qWait(50);
    screenshot(root.get(), QStringLiteral("settings-dark"));
}

TEST_F(SettingsPage, TheSyncPanelStoresConnectionValuesAndAsksForASignIn) {
    auto* panel = root->findChild<QWidget*>(QStringLiteral("syncPanel"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root->findChild<QWidget*>(QStringLiteral("connectionBox"))->isVisible(); },
        5000));
    screenshot(panel, QStringLiteral("sync-panel-unconfigured"));
    QTest::qWait(100);  // the engine's start-up settles first
    const auto message = [&] {
        return root->findChild<QLabel*>(QStringLiteral("syncMessage"))->text();
    };
    typeText(field("urlInput"), QStringLiteral("http://example.com"));
    typeText(field("keyInput"), QString(30, QLatin1Char('k')));
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("enableSync")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message().isEmpty(); }, 5000));
    EXPECT_EQ(message(), QStringLiteral("プロジェクトURLは https:// で始まる必要があります"));
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("connectionBox"))->isVisible());

    // Only the URL is typed again; the key is still in its field from the refused attempt. The
    // blanks around the URL must be dropped, as the target label below shows.
    retype("urlInput", QStringLiteral(" https://example.supabase.co "));
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("enableSync")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root->findChild<QWidget*>(QStringLiteral("signInBox"))->isVisible(); }, 5000));
    EXPECT_EQ(message(), QStringLiteral("同期の準備ができました。ログインしてください。"));
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("syncTarget"))->text(),
              QStringLiteral("接続先: https://example.supabase.co"));
    EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("connectionBox"))->isVisible());
    EXPECT_EQ(context().syncStatus.phase(), QStringLiteral("auth_required"));
    // The line is looked up inside syncIndicator, so this checks the sidebar as well as the panel.
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("syncIndicator"))
                  ->findChild<QLabel*>(QStringLiteral("syncLine"))
                  ->text(),
              QStringLiteral("ログインが必要です"));
    screenshot(root.get(), QStringLiteral("sync-panel-sign-in"));
}

TEST_F(SettingsPage, TheSyncPanelReadsEveryPhaseOfTheStatus) {
    // A stored connection, read when the panel is shown again.
    sync::writeSyncMeta(context().db, {.supabaseUrl = "https://example.supabase.co",
                                       .supabaseAnonKey = std::string(40, 'k')});
    context().app.navigate(QStringLiteral("dashboard"));
    context().app.navigate(QStringLiteral("settings"));
    QTest::qWait(150);
    // The test plays the engine's part on the live status object. Values stay set from one phase
    // to the next, so the pending count given while offline is still shown in the later phases.
    sync::SyncStatus& status = context().syncStatus;
    const auto label = [&](const char* name) {
        return root->findChild<QLabel*>(QString::fromLatin1(name));
    };
    const auto shown = [&](const char* name) {
        return root->findChild<QWidget*>(QString::fromLatin1(name))->isVisible();
    };
    status.setEmail(QStringLiteral("owner@example.com"));
    status.setLastSyncAt(QStringLiteral("2026-12-14T05:04:44.123Z"));

    status.setPhase(QStringLiteral("online"));
    status.setPendingCount(12);
    status.setPullProgress(1500, 10000);
    QTest::qWait(20);
    EXPECT_EQ(label("syncStatusText")->text(), QStringLiteral("オンライン（リアルタイム同期）"));
    EXPECT_EQ(label("syncPending")->text(), QStringLiteral("12件を同期待ち"));
    EXPECT_EQ(label("syncProgressText")->text(),
              QStringLiteral("クラウドから変更を取り込み中… 1,500 / 10,000 件"));
    EXPECT_TRUE(shown("syncProgress") && shown("logoutButton") && shown("resync"));
    EXPECT_EQ(root->findChild<QPushButton*>(QStringLiteral("logoutButton"))->text(),
              QStringLiteral("⎋ ログアウト（owner@example.com）"));
    screenshot(root.get(), QStringLiteral("sync-panel-catching-up"));

    // A short pull (one page) shows no bar; the end of a pull clears it.
    status.setPullProgress(300, 300);
    QTest::qWait(20);
    EXPECT_FALSE(shown("syncProgress"));
    status.setPullProgress(0, 0);

    status.setPhase(QStringLiteral("offline"));
    status.setLastError(QStringLiteral("Connection refused"));
    QTest::qWait(20);
    EXPECT_EQ(label("syncError")->text(), QStringLiteral("通信エラー: Connection refused"));
    EXPECT_TRUE(shown("logoutButton") && shown("turnOffSync"));
    // Large enough to need digit grouping, which the panel and the sidebar must both apply: 141800
    // reads 141,800.
    status.setPendingCount(141800);
    QTest::qWait(20);
    EXPECT_EQ(label("syncPending")->text(), QStringLiteral("141,800件を同期待ち"));
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("syncIndicator"))
                  ->findChild<QLabel*>(QStringLiteral("syncLine"))
                  ->text(),
              QStringLiteral("オフライン · 141,800件待機中"));
    screenshot(root.get(), QStringLiteral("sync-panel-offline"));

    // The session could not be renewed: say so, and offer the sign-in for the same account.
    status.setPhase(QStringLiteral("reauth_required"));
    QTest::qWait(20);
    EXPECT_EQ(label("syncStatusText")->text(), QStringLiteral("再ログインが必要です"));
    EXPECT_TRUE(shown("signInBox") && shown("logoutButton") && shown("turnOffSync"));
    // Nothing was typed here; the address comes from the setEmail call near the top.
    EXPECT_EQ(root->findChild<QLineEdit*>(QStringLiteral("emailInput"))->text(),
              QStringLiteral("owner@example.com"));
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("syncIndicator"))
                  ->findChild<QLabel*>(QStringLiteral("syncLine"))
                  ->text(),
              QStringLiteral("再ログインが必要です · 141,800件待機中"));
    screenshot(root.get(), QStringLiteral("sync-panel-session-lost"));

    // Signed in to another account: the two ways on, named, and nothing sent meanwhile.
    status.setBooksAccountEmail(QStringLiteral("shop@example.com"));
    status.setEmail(QStringLiteral("other@example.com"));
    status.setPhase(QStringLiteral("account_changed"));
    QTest::qWait(20);
    EXPECT_EQ(label("syncStatusText")->text(), QStringLiteral("アカウントの選択が必要です"));
    EXPECT_TRUE(shown("accountChoiceBox") && shown("sendTheseBooks") &&
                shown("replaceTheseBooks") && shown("logoutButton"));
    EXPECT_FALSE(shown("signInBox"));
    EXPECT_THAT(label("accountChoiceText")->text().toStdString(),
                ::testing::AllOf(::testing::HasSubstr("shop@example.com"),
                                 ::testing::HasSubstr("other@example.com")));
    screenshot(root.get(), QStringLiteral("sync-panel-account-changed"));
    // Puts the first account back, so the mismatch does not carry over into the next phase.
    status.setEmail(QStringLiteral("owner@example.com"));

    status.setPhase(QStringLiteral("disabled"));
    QTest::qWait(20);
    // The test has not cleared the error set in the offline step, yet the line must be hidden
    // while sync is off.
    EXPECT_FALSE(shown("syncError"));
    EXPECT_TRUE(shown("resumeSync"));
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("syncIndicator"))
                  ->findChild<QLabel*>(QStringLiteral("syncLine"))
                  ->text(),
              QStringLiteral("同期オフ · 141,800件待機中"));
    screenshot(root.get(), QStringLiteral("sync-panel-disabled"));
}

// What sync decided is listed with the records' names; a lost expense comes back from here.
TEST_F(SettingsPage, TheSyncLogListsWhatSyncDecidedAndRestoresALostVersion) {
    db::Db& db = context().db;
    const RecordId expense =
        db::createExpense(db, {.expenseDate = "2026-12-02", .amount = 1200, .payee = "梱包材店"});
    // Used below as both the kept and the lost version, so restoring it adds a second expense with
    // the same contents.
    const Json lost = sync::storedVersion(db, "expenses", std::to_string(expense));
    // Carries no lost version, so this entry must not offer a restore button. That is why just one
    // is found below.
    sync::appendSyncLog(db, {.kind = "renumbered",
                             .entityTable = "orders",
                             .entityId = "1",
                             .title = "注文 #1002 → #1002-000123",
                             .detail = "番号が重なりました"});
    sync::appendSyncLog(db, {.kind = "conflict",
                             .entityTable = "expenses",
                             .entityId = std::to_string(expense),
                             .title = "経費 2026-12-02 ¥1,200 梱包材店",
                             .detail = "両方で編集されました",
                             .kept = lost,
                             .lost = lost});
    // The indicator counts what is unread, and never says 同期済み while something failed.
    EXPECT_EQ(shell::SyncIndicator::lineFor(QStringLiteral("online"), 0, 2, 0),
              QStringLiteral("最新の状態に同期済み · 同期ログ 2件"));
    // Shows which count wins. With 0 waiting, 3 unread and 1 failed, the failed one is named; with
    // 5 waiting, only those 5 are. Unread entries are mentioned when both of the others are zero,
    // as in the check above.
    EXPECT_EQ(shell::SyncIndicator::lineFor(QStringLiteral("online"), 0, 3, 1),
              QStringLiteral("同期中 · 適用できない変更 1件"));
    EXPECT_EQ(shell::SyncIndicator::lineFor(QStringLiteral("online"), 5, 3, 1),
              QStringLiteral("同期中 · 5件待機中"));

    // Opened anew, as the owner comes to it.
    context().app.navigate(QStringLiteral("dashboard"));
    context().app.navigate(QStringLiteral("settings"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root->findChild<QWidget*>(QStringLiteral("syncLogBox"))->isVisible(); },
        5000));
    const auto titles = root->findChildren<QLabel*>(QStringLiteral("syncLogTitle"));
    // Fatal, because the next lines index the list. The conflict was logged last and is expected
    // first, so the newest entry leads.
    ASSERT_EQ(titles.size(), 2);
    EXPECT_THAT(titles[0]->text().toStdString(), ::testing::HasSubstr("衝突  経費 2026-12-02"));
    EXPECT_THAT(titles[1]->text().toStdString(),
                ::testing::HasSubstr("番号の付け替え  注文 #1002 → #1002-000123"));
    // Seen: the indicator no longer counts them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return context().syncStatus.unreadLog() == 0; }, 5000));
    // The status held in memory and the stored log must agree that everything has been read.
    EXPECT_EQ(sync::countUnreadSyncLog(db), 0);
    screenshot(root.get(), QStringLiteral("sync-log"));

    const auto restore = root->findChildren<QPushButton*>(QStringLiteral("restoreLost"));
    ASSERT_EQ(restore.size(), 1);
    QTest::mouseClick(restore[0], Qt::LeftButton);
    // The lost version comes back as an additional expense beside the existing one, so the count
    // goes from 1 to 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return context().data.data().expenses.size() == 2; }, 5000));
    // Searched again on every poll, because the old button pointers may be gone once the log is
    // redrawn. With the button gone, the same version cannot be restored twice from here.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return root->findChildren<QPushButton*>(QStringLiteral("restoreLost")).empty(); },
        5000));
}

}  // namespace
}  // namespace korvela::testing
