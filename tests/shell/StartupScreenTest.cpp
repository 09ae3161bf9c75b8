/*
 * Runs the application's root widget against a temporary host, once with no database yet and once
 * with a start that cannot succeed. Each test builds the context, shows the root, calls start()
 * and lets the event loop turn until the outcome appears. A good start replaces the startup screen
 * with the setup; a failed one stays there and shows the reason, the path and a way to quit.
 */
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "AppContext.h"
#include "Root.h"
#include "StartupScreen.h"
#include "TestHost.h"

using korvela::testing::TestHost;

namespace {

QLabel* errorTitle(QWidget* root) {
    return root->findChild<QLabel*>(QStringLiteral("startupErrorTitle"));
}

}  // namespace

TEST(StartupScreen, FirstStartCreatesTheDatabaseAndShowsTheSetup) {
    TestHost t;
    // The root holds on to the context it is given here, so the context is declared first and
    // destroyed last.
    const auto context = korvela::shell::createContext(t.host());
    auto root = std::make_unique<korvela::shell::RootWidget>(*context);
    root->resize(1280, 820);
    root->show();
    EXPECT_EQ(root->currentWidget()->objectName(), QStringLiteral("startupScreen"));
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("startupCaption"))->text(),
              QStringLiteral("KORVELA Finance"));
    root->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->ready(); }, 10000));
    EXPECT_TRUE(QFile::exists(t.paths().config + QStringLiteral("/korvela-finance.db")));
    EXPECT_EQ(root->currentWidget()->objectName(), QStringLiteral("setupWizard"));
}

TEST(StartupScreen, DataThatCannotBeLoadedIsShownWithItsReason) {
    TestHost t;
    // A folder where the database file should be.
    ASSERT_TRUE(QDir().mkpath(t.paths().config + QStringLiteral("/korvela-finance.db")));
    const auto context = korvela::shell::createContext(t.host());
    auto root = std::make_unique<korvela::shell::RootWidget>(*context);
    root->resize(1024, 700);
    root->show();
    root->start();
    // The title is looked up and used without a null check, so it has to exist, hidden, before the
    // load fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorTitle(root.get())->isVisible(); }, 10000));
    EXPECT_EQ(errorTitle(root.get())->text(), QStringLiteral("データを読み込めませんでした"));
    const auto* detail = root->findChild<QLabel*>(QStringLiteral("startupErrorDetail"));
    // Said in Japanese first, SQLite's own words after it for whoever helps.
    EXPECT_TRUE(detail->text().startsWith(QStringLiteral("データベースファイルを開けません。")))
        << detail->text().toStdString();
    // The whole message fits its label: nothing cut to a fragment.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("startupErrorFile"))->text(),
              QStringLiteral("データベース: ") + t.paths().config +
                  QStringLiteral("/korvela-finance.db"));
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("startupQuitButton"))->isVisible());
    // The failed start must leave what it found in place: the folder is still a folder, neither
    // removed nor replaced by a new database.
    EXPECT_TRUE(QFileInfo(t.paths().config + QStringLiteral("/korvela-finance.db")).isDir());
    if (const QString folder = qEnvironmentVariable("KORVELA_SCREENSHOTS"); !folder.isEmpty())
        root->grab().save(folder + QStringLiteral("/startup-error.png"));
    EXPECT_EQ(root->currentWidget()->objectName(), QStringLiteral("startupScreen"));
}
