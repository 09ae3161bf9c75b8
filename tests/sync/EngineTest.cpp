// The engine against the local cloud service started by with_cloud.sh.
#include <QTest>

#include <set>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "Clock.h"
#include "CloudAccount.h"
#include "CloudClient.h"
#include "Database.h"
#include "Repositories.h"
#include "SyncEngine.h"
#include "SyncMeta.h"
#include "SyncOps.h"
#include "TestHost.h"

namespace korvela::testing {
namespace {

// Fixture with one signed-out device per test. The connection values come from the environment and
// stay empty without a service, so the tests about settings and error counting still run.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        url = qEnvironmentVariable("KORVELA_CLOUD_URL").toStdString();
        key = qEnvironmentVariable("KORVELA_CLOUD_KEY").toStdString();
    }
    void connectAndSignUp() {
        if (url.empty()) GTEST_SKIP() << "no local cloud service";
        sync::writeSyncMeta(db, {.syncEnabled = true, .supabaseUrl = url, .supabaseAnonKey = key});
        // A fresh address for each call, so repeated runs against the same service do not meet an
        // account that already exists. The connection values are written first because the account
        // is given nothing but the database.
        const std::string email = "engine-" + db::newUuid().substr(0, 8) + "@example.com";
        ASSERT_FALSE(QCoro::waitFor(account.signUpWithEmail(email, "secret-1", "E")).error);
    }

    // Declaration order matters from here on: each member is built from the ones above it, and
    // destruction runs in reverse. The engine goes before the database, account and status it
    // refers to.
    TestHost t;
    db::Db db{t.bridge()};
    sync::CloudAccount account{db};
    sync::SyncStatus status;
    int reloads = 0;
    sync::TouchedLists touched;  // what the pulls reached
    sync::SyncEngine engine{db, account, status, sync::inlineRunner(),
                            [this](const sync::TouchedLists& t) {
                                // Counts the callbacks and keeps the union of what they report, so
                                // a test can check both how often lists were reloaded and which
                                // ones.
                                ++reloads;
                                touched.merge(t);
                            }};
    std::string url, key;
};

TEST_F(Engine, StartsAsTheSettingsSayAndRefusesBadConnectionValues) {
    QCoro::waitFor(engine.initSyncOnStartup());
    // A build without built-in values, and sync never enabled.
    EXPECT_EQ(status.phase().toStdString(),
              sync::builtInConfig().url.empty() ? "unconfigured" : "disabled");
    EXPECT_FALSE(status.deviceName().isEmpty());

    // Applies a URL and key with sync switched on and returns the error text, or an empty string
    // when there is none. The last two values are the device name and the enabled flag.
    const auto refused = [&](std::string u, std::string k) {
        return QCoro::waitFor(engine.applySyncSettings({u, k, "", true})).error.value_or("");
    };
    // The key has 40 characters, so the http scheme is the one thing left to refuse.
    EXPECT_EQ(refused("http://example.com", std::string(40, 'k')),
              "プロジェクトURLは https:// で始まる必要があります");
    // The key is 21 characters with its spaces and 19 without them. It is still too short, so the
    // length is taken after trimming. The URL has spaces around it as well and passes the https
    // check.
    EXPECT_EQ(refused(" https://example.com ", " " + std::string(19, 'k') + " "),
              "anonキーが短すぎます（貼り付けミスの可能性）");
    EXPECT_TRUE(sync::readSyncMeta(db).supabaseUrl.empty());  // nothing changed

    // A key of 20 characters is accepted, which puts the limit between 19 and 20. Values are saved
    // even with sync off: the URL comes back trimmed and the blank device name becomes "PC".
    const auto off = QCoro::waitFor(
        engine.applySyncSettings({" https://example.com ", std::string(20, 'k'), "  ", false}));
    EXPECT_TRUE(off.ok);
    const sync::SyncMeta meta = sync::readSyncMeta(db);
    EXPECT_EQ(meta.supabaseUrl, "https://example.com");
    EXPECT_EQ(meta.deviceName, "PC");
    EXPECT_EQ(status.phase().toStdString(), "disabled");
    // On, without a session: ready, sign in first.
    const auto on = QCoro::waitFor(
        engine.applySyncSettings({"https://example.com", std::string(20, 'k'), "Mac", true}));
    // The error field also carries this notice, although the values themselves were acceptable.
    // Without a session the phase asks for a sign-in and the engine stays stopped.
    EXPECT_EQ(on.error.value_or(""), "同期の準備ができました。ログインしてください。");
    EXPECT_EQ(status.phase().toStdString(), "auth_required");
    EXPECT_FALSE(engine.running());
}

TEST_F(Engine, ErrorsCountAcrossOperationsAndASuccessResets) {
    // One error is recorded but does not yet mean offline; the second in a row does. A success
    // then sets the count back to 0, so a later single error starts from the beginning again.
    engine.noteSyncError("a");
    EXPECT_NE(status.phase().toStdString(), "offline");
    EXPECT_EQ(status.lastError().toStdString(), "a");
    engine.noteSyncError("b");
    EXPECT_EQ(status.phase().toStdString(), "offline");
    engine.noteSyncSuccess();
    EXPECT_EQ(status.phase().toStdString(), "online");
    EXPECT_EQ(engine.consecutiveErrors(), 0);
    EXPECT_FALSE(status.lastSyncAt().isEmpty());
}

TEST_F(Engine, ABacklogDrainsAtOnceAndWakeUpsCollapse) {
    connectAndSignUp();
    // The products exist before the engine starts, so they form a backlog that has to go up in
    // several batches.
    db.writeTransaction([&] {
        for (int i = 0; i < 250; ++i)
            db::createProduct(db, {.name = "p" + std::to_string(i), .price = 100});
    });
    const auto started = QCoro::waitFor(engine.startSync());
    ASSERT_TRUE(started.started) << started.reason;
    EXPECT_EQ(status.phase().toStdString(), "connecting");
    // startSync() returns while the phase is still "connecting". qWaitFor keeps the event loop
    // turning, which lets the uploads and the first pull finish.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return status.phase().toStdString() == "online" && sync::countPendingOutbox(db) == 0;
        },
        20000));
    EXPECT_GE(engine.uploadsStarted(), 3);  // 100, 100, 50 (and the seeded categories)
    EXPECT_EQ(status.pendingCount(), 0);
    EXPECT_TRUE(QCoro::waitFor(engine.startSync()).started);  // running: nothing added

    // Ten requests within the delay: one pull and one upload.
    QTest::qWait(400);
    // Taken after a quiet spell, so that work left over from the start is not counted with the
    // wake-ups below. The later checks compare against these numbers.
    const int pulls = engine.pullsStarted(), uploads = engine.uploadsStarted();
    for (int i = 0; i < 10; ++i) engine.scheduleWake(sync::SyncEngine::WAKE_MS);
    // This wait has to outlast WAKE_MS plus the pull and upload it triggers, or the counts would
    // be read too early.
    QTest::qWait(1000);
    EXPECT_EQ(engine.pullsStarted(), pulls + 1);
    EXPECT_EQ(engine.uploadsStarted(), uploads + 1);

    engine.stopSync();
    // Even a wake-up with no delay must start nothing once the engine is stopped, so the pull
    // count stays where the ten requests left it.
    engine.scheduleWake(0);
    QTest::qWait(300);
    EXPECT_EQ(engine.pullsStarted(), pulls + 1);

    QCoro::waitFor(engine.signOutAndStopSync());
    EXPECT_EQ(status.phase().toStdString(), "auth_required");
    EXPECT_TRUE(sync::readSyncMeta(db).accountEmail.empty());
}

TEST_F(Engine, AnInsertNotificationWakesTheEngineBeforeThePoll) {
    connectAndSignUp();
    const std::string email = sync::readSyncMeta(db).accountEmail;
    const auto started = QCoro::waitFor(engine.startSync());
    ASSERT_TRUE(started.started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.phase() == QStringLiteral("online"); }, 10000));
    QTest::qWait(500);  // the channel joins

    // Another device of the account uploads one product.
    TestHost otherHost;
    db::Db other(otherHost.bridge());
    sync::CloudAccount otherAccount(other);
    sync::ensureDeviceIdentity(other);
    sync::writeSyncMeta(other, {.supabaseUrl = url, .supabaseAnonKey = key});
    ASSERT_FALSE(QCoro::waitFor(otherAccount.signInWithEmail(email, "secret-1")));
    sync::CloudClient* client = otherAccount.initSupabaseClient();
    const std::string token = QCoro::waitFor(client->getSession())->accessToken;
    // Drops what the new database had queued by itself, such as the seeded categories. Otherwise
    // they would travel with the product and the check on the touched lists would find more than
    // "products".
    other.exec("DELETE FROM sync_outbox");
    db::createProduct(other, {.name = "from the other device", .price = 100});
    // One call is enough here, as a single row is waiting.
    QCoro::waitFor(sync::uploadBatch(other, *client, token));

    // Well before the 15-second poll.
    const auto arrived = [&] {
        return !db.select("SELECT 1 FROM products WHERE name = 'from the other device'").empty();
    };
    // The limit of 5 seconds must stay well below the poll interval. With a longer one the poll
    // could bring the product, and the test would pass without any notification.
    EXPECT_TRUE(QTest::qWaitFor(arrived, 5000));
    EXPECT_EQ(status.phase().toStdString(), "online");
    // Counted since the fixture was built, so 1 also means that no earlier pull asked for a
    // reload.
    EXPECT_EQ(reloads, 1);
    // The pull says what it reached: the products, nothing else to read again.
    EXPECT_EQ(touched.lists, std::set<std::string>{"products"});
    EXPECT_TRUE(touched.orders.empty());
    engine.stopSync();
}

TEST_F(Engine, ALostSessionIsShownAndSyncResumesAfterSigningInAgain) {
    if (url.empty()) GTEST_SKIP() << "no local cloud service";
    // The account and the engine share this clock, so moving it ages the session for both. The
    // fixture's own pair takes no clock, which is why this test builds another on the same
    // database and status.
    domain::FixedClock clock{domain::systemClock().now()};
    sync::CloudAccount mine{db, clock};
    sync::SyncEngine running{
        db, mine, status, sync::inlineRunner(), [](const sync::TouchedLists&) {}, clock};
    sync::writeSyncMeta(db, {.syncEnabled = true, .supabaseUrl = url, .supabaseAnonKey = key});
    const std::string email = "lost-" + db::newUuid().substr(0, 8) + "@example.com";
    ASSERT_FALSE(QCoro::waitFor(mine.signUpWithEmail(email, "secret-1", "E")).error);
    ASSERT_TRUE(QCoro::waitFor(running.startSync()).started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.phase() == QStringLiteral("online"); }, 10000));

    // Signed out everywhere from another machine: this device's session cannot be renewed.
    TestHost otherHost;
    db::Db other(otherHost.bridge());
    sync::CloudAccount elsewhere(other);
    sync::writeSyncMeta(other, {.supabaseUrl = url, .supabaseAnonKey = key});
    ASSERT_FALSE(QCoro::waitFor(elsewhere.signInWithEmail(email, "secret-1")));
    sync::CloudClient* client = elsewhere.initSupabaseClient();
    const std::string token = QCoro::waitFor(client->getSession())->accessToken;
    // The global scope ends the sessions of this user on every device, not just the one whose
    // token is sent.
    QCoro::waitFor(client->call("POST", "/auth/v1/logout?scope=global", Json(), token));
    // Moves two hours on without waiting, so that the stored session is due for renewal at the
    // next upload and the renewal fails.
    clock.advance(std::chrono::hours(2));

    db::createProduct(db, {.name = "made while the session was lost", .price = 100});
    QCoro::waitFor(running.upload());
    EXPECT_EQ(status.phase().toStdString(), "reauth_required");
    EXPECT_EQ(sync::SyncStatus::phaseLabel(status.phase()), QStringLiteral("再ログインが必要です"));
    EXPECT_FALSE(running.running());
    // Losing the session must not lose work: the product made meanwhile is still queued.
    EXPECT_GT(sync::countPendingOutbox(db), 0);
    // A restart says the same until the owner signs in.
    EXPECT_FALSE(QCoro::waitFor(running.startSync()).started);
    EXPECT_EQ(status.phase().toStdString(), "reauth_required");
    EXPECT_EQ(status.email().toStdString(), email);

    // Signing in again resumes without a restart, and what waited goes up.
    clock.set(domain::systemClock().now());
    ASSERT_FALSE(QCoro::waitFor(mine.signInWithEmail(email, "secret-1")));
    ASSERT_TRUE(QCoro::waitFor(running.startSync()).started);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return sync::countPendingOutbox(db) == 0 && status.phase() == QStringLiteral("online");
        },
        10000));
    running.stopSync();
}

// A device whose books were synced with one account signs in to another: nothing crosses
// until the owner chooses, and each choice ends with the books it names on both sides.
TEST_F(Engine, SigningInToAnotherAccountAsksWhatBecomesOfTheseBooks) {
    if (url.empty()) GTEST_SKIP() << "no local cloud service";
    using Choice = sync::SyncEngine::AccountChoice;
    // Each choice gets new hosts and new accounts, so the second pass sees nothing the first one
    // left in the cloud.
    for (const Choice choice : {Choice::SendTheseBooks, Choice::ReplaceWithAccountBooks}) {
        SCOPED_TRACE(choice == Choice::SendTheseBooks ? "send" : "replace");
        TestHost hereHost;
        db::Db here(hereHost.bridge());
        sync::CloudAccount hereAccount(here);
        sync::SyncStatus shown;
        sync::SyncEngine running{here, hereAccount, shown, sync::inlineRunner(),
                                 [](const sync::TouchedLists&) {}};
        sync::writeSyncMeta(here,
                            {.syncEnabled = true, .supabaseUrl = url, .supabaseAnonKey = key});
        const std::string first = "first-" + db::newUuid().substr(0, 8) + "@example.com";
        ASSERT_FALSE(QCoro::waitFor(hereAccount.signUpWithEmail(first, "secret-1", "H")).error);
        db::createProduct(here, {.name = "these books", .price = 100});
        ASSERT_TRUE(QCoro::waitFor(running.startSync()).started);
        // The outbox must be empty before signing out. From then on these books belong to the
        // first account, which is what the later sign-in is compared with.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync::countPendingOutbox(here) == 0; }, 10000));
        QCoro::waitFor(running.signOutAndStopSync());

        // The other account already holds books of its own, from another machine.
        TestHost otherHost;
        db::Db other(otherHost.bridge());
        sync::CloudAccount otherAccount(other);
        sync::writeSyncMeta(other, {.supabaseUrl = url, .supabaseAnonKey = key});
        const std::string second = "second-" + db::newUuid().substr(0, 8) + "@example.com";
        ASSERT_FALSE(QCoro::waitFor(otherAccount.signUpWithEmail(second, "secret-1", "O")).error);
        sync::ensureDeviceIdentity(other);
        db::createProduct(other, {.name = "the account's books", .price = 100});
        sync::CloudClient* client = otherAccount.initSupabaseClient();
        const std::string token = QCoro::waitFor(client->getSession())->accessToken;
        // Each call sends one batch, so it repeats until a call reports nothing sent.
        while (QCoro::waitFor(sync::uploadBatch(other, *client, token)).sent > 0) {
        }

        // Signing in to the second account succeeds; it is startSync() that notices the change and
        // refuses. The phase then names the account the books came from, not the new one.
        ASSERT_FALSE(QCoro::waitFor(hereAccount.signInWithEmail(second, "secret-1")));
        const auto started = QCoro::waitFor(running.startSync());
        EXPECT_FALSE(started.started);
        EXPECT_EQ(started.reason, "account_changed");
        EXPECT_EQ(shown.phase().toStdString(), "account_changed");
        EXPECT_EQ(shown.booksAccountEmail().toStdString(), first);
        // Gives a pull that should not happen time to show itself before the names are compared.
        QTest::qWait(300);
        const auto names = [](db::Db& db) {
            std::vector<std::string> out;
            for (const Json& r : db.select("SELECT name FROM products ORDER BY name"))
                out.push_back(r["name"].get<std::string>());
            return out;
        };
        EXPECT_EQ(names(here), std::vector<std::string>{"these books"});  // nothing mixed yet

        // Settling the choice also starts the engine, so no further startSync() is needed.
        ASSERT_TRUE(QCoro::waitFor(running.resolveAccountChange(choice)).started);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // An empty outbox alone is not the end, since the other side's rows still have to
                // arrive. When sending, that means two names here: the product made here and the
                // one pulled.
                return sync::countPendingOutbox(here) == 0 &&
                       shown.phase() == QStringLiteral("online") && names(here).size() >= 1 &&
                       (choice == Choice::ReplaceWithAccountBooks || names(here).size() == 2);
            },
            10000));
        running.stopSync();
        // The other machine runs no engine, so it has to pull by hand to see the result of the
        // choice.
        QCoro::waitFor(sync::pullChanges(other, *client, token));
        // In the order the query returns: "the account's books" comes before "these books" because
        // a space sorts before "s".
        const std::vector<std::string> expected =
            choice == Choice::SendTheseBooks
                ? std::vector<std::string>{"the account's books", "these books"}
                : std::vector<std::string>{"the account's books"};
        EXPECT_EQ(names(here), expected);
        EXPECT_EQ(names(other), expected);
    }
}

}  // namespace
}  // namespace korvela::testing
