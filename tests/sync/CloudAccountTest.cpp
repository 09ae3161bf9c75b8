// Against the local cloud service started by with_cloud.sh (KORVELA_CLOUD_URL and
// KORVELA_CLOUD_KEY), or skipped without it.
#include <QFile>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "CloudAccount.h"
#include "CloudClient.h"
#include "Database.h"
#include "SessionStorage.h"
#include "SyncMeta.h"
#include "TestHost.h"

namespace korvela::testing {
namespace {

using namespace std::chrono_literals;

class CloudAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        url = qEnvironmentVariable("KORVELA_CLOUD_URL").toStdString();
        key = qEnvironmentVariable("KORVELA_CLOUD_KEY").toStdString();
        // A skip in SetUp also keeps the test body from running.
        if (url.empty()) GTEST_SKIP() << "no local cloud service";
    }
    std::string sessionText() {
        QFile file(QString::fromStdString(db.getAppDataDir() + "/session/auth-session.json"));
        // A file that cannot be opened reads as an empty string, which differs from the "{}"
        // expected after a sign-out.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // The order of these members matters: db is built on the bridge of t, and account on db and
    // clock, so each must exist before the next and outlive it.
    TestHost t;
    db::Db db{t.bridge()};
    // Starts at the present and then moves only when a test advances it, so token expiry can be
    // tested without waiting.
    domain::FixedClock clock{
        domain::TimePoint{std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())}};
    sync::CloudAccount account{db, clock};
    std::string url, key;
};

TEST_F(CloudAccountTest, SignUpSignInRefreshAndSignOut) {
    // No connection values are stored yet, so sign-in has to answer with the fixed text.
    EXPECT_EQ(QCoro::waitFor(account.signInWithEmail("a@example.com", "secret-1")),
              sync::NO_CONNECTION_TEXT);
    sync::writeSyncMeta(db, {.supabaseUrl = url, .supabaseAnonKey = key});

    const sync::SignUpResult made =
        QCoro::waitFor(account.signUpWithEmail("a@example.com", "secret-1", "MacBook"));
    ASSERT_FALSE(made.error) << *made.error;
    EXPECT_FALSE(made.confirmationRequired);
    EXPECT_EQ(sync::readSyncMeta(db).accountEmail, "a@example.com");
    const sync::SignUpResult again =
        QCoro::waitFor(account.signUpWithEmail("a@example.com", "secret-1", "MacBook"));
    EXPECT_EQ(again.error.value_or(""), "User already registered");

    EXPECT_EQ(QCoro::waitFor(account.signInWithEmail("a@example.com", "wrong")).value_or(""),
              "Invalid login credentials");
    // Sign-in returns an optional error text, so no value means success.
    EXPECT_FALSE(QCoro::waitFor(account.signInWithEmail("a@example.com", "secret-1")));
    EXPECT_TRUE(QCoro::waitFor(account.hasValidSession()));
    EXPECT_EQ(QCoro::waitFor(account.getCurrentUserEmail()), "a@example.com");
    sync::CloudClient* client = account.initSupabaseClient();
    // Kept to show later that the refresh replaced the token and did not just hand back the old
    // session.
    const std::string before = QCoro::waitFor(client->getSession())->refreshToken;

    // Less than 90 s left: the next look refreshes, and the new tokens are stored.
    clock.advance(std::chrono::seconds(3600 - 60));
    // The clock has moved 3600 - 60 = 3540 s, so a token good for an hour has about 60 s left.
    const auto refreshed = QCoro::waitFor(client->getSession());
    ASSERT_TRUE(refreshed);
    EXPECT_NE(refreshed->refreshToken, before);
    EXPECT_NE(sessionText().find(refreshed->refreshToken), std::string::npos);
    // A new client reads the same session from the file.
    account.disposeSupabaseClient();
    EXPECT_TRUE(QCoro::waitFor(account.hasValidSession()));

    QCoro::waitFor(account.signOutFromSupabase());
    // Signing out leaves the file in place with an empty JSON object.
    EXPECT_EQ(sessionText(), "{}");
    EXPECT_FALSE(QCoro::waitFor(account.hasValidSession()));
}

TEST_F(CloudAccountTest, AnUnreachableServiceIsAMessageNotACrash) {
    sync::writeSyncMeta(db, {.supabaseUrl = "http://127.0.0.1:9", .supabaseAnonKey = key});
    const auto error = QCoro::waitFor(account.signInWithEmail("a@example.com", "secret-1"));
    // Stops the test here if there is no error, because the next line dereferences the optional.
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    // Signing out must complete and clear the stored session even though the service cannot be
    // reached.
    QCoro::waitFor(account.signOutFromSupabase());
    EXPECT_EQ(sessionText(), "{}");
}

}  // namespace
}  // namespace korvela::testing
