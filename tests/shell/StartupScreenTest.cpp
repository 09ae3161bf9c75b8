#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "Root.h"
#include "StartupScreen.h"
#include "TestHost.h"

using korvela::testing::TestHost;

namespace {

QLabel* errorTitle(QWidget* root) {
    return root->findChild<QLabel*>(QStringLiteral("startupErrorTitle"));
}

}  // namespace

TEST(StartupScreen, FirstStartCreatesTheDatabaseAndKeepsLoading) {
    TestHost t;
    std::unique_ptr<QWidget> root(korvela::shell::createRoot(t.host()));
    root->resize(1280, 820);
    root->show();
    const QString file = t.paths().config + QStringLiteral("/korvela-finance.db");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file); }, 10000));
    QTest::qWait(200);
    EXPECT_FALSE(errorTitle(root.get())->isVisible());
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("startupCaption"))->text(),
              QStringLiteral("KORVELA Finance"));
}

TEST(StartupScreen, DatabaseThatCannotBeOpenedIsShownWithItsReason) {
    TestHost t;
    // A folder where the database file should be.
    ASSERT_TRUE(QDir().mkpath(t.paths().config + QStringLiteral("/korvela-finance.db")));
    std::unique_ptr<QWidget> root(korvela::shell::createRoot(t.host()));
    root->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorTitle(root.get())->isVisible(); }, 10000));
    EXPECT_EQ(errorTitle(root.get())->text(), QStringLiteral("データベースを開けませんでした"));
    const auto* detail = root->findChild<QLabel*>(QStringLiteral("startupErrorDetail"));
    EXPECT_FALSE(detail->text().isEmpty());
    if (!qEnvironmentVariableIsEmpty("KORVELA_SCREENSHOTS"))
        root->grab().save(qEnvironmentVariable("KORVELA_SCREENSHOTS") +
                          QStringLiteral("/startup-error.png"));
}
