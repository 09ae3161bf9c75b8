// The cloud service going away and coming back while devices upload and pull. The test runs
// its own local service so that it can stop and start it.
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "CloudAccount.h"
#include "CloudClient.h"
#include "CloudDevice.h"
#include "Database.h"
#include "RealtimeChannel.h"
#include "Repositories.h"
#include "SyncEngine.h"
#include "SyncMeta.h"
#include "SyncOps.h"
#include "TestHost.h"

namespace korvela::testing {
namespace {

// The local cloud service on a port and data folder of its own, kept across restarts.
class LocalCloud {
public:
    LocalCloud() {
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup);
    }
    ~LocalCloud() { stop(); }

    bool start(const QStringList& more = {}) {
        m_process.setProgram(QStringLiteral(KORVELA_SOURCE_DIR "/cloud/local/run"));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QString::number(m_port),
                                           QStringLiteral("--data"),
                                           m_dir.filePath(QStringLiteral("data")),
                                           QStringLiteral("--token-ttl"), QStringLiteral("3600")} +
                               more);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        QByteArray out;
        if (!QTest::qWaitFor(
                [&] {
                    out += m_process.readAllStandardOutput();
                    return out.contains('\n') || m_process.state() == QProcess::NotRunning;
                },
                60000))
            return false;
        const QList<QByteArray> words = out.trimmed().split(' ');
        if (words.size() != 3 || words[0] != "ready") return false;
        url = words[1].toStdString();
        key = words[2].toStdString();
        return true;
    }
    // True when the service stopped on SIGTERM as it should: cleanly, exit status 0.
    bool stop() {
        if (m_process.state() == QProcess::NotRunning) return true;
        m_process.terminate();
        m_process.waitForFinished(30000);
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    std::string url, key;

private:
    QTemporaryDir m_dir;
    // Below the ephemeral range (32768 and up), where client sockets of other tests may sit.
    int m_port = 20000 + int(QRandomGenerator::global()->bounded(12000));
    QProcess m_process;
};

// The message of a task that throws, empty when it succeeds. (QCoro::waitFor never returns
// from a task that throws.)
template <typename T>
QCoro::Task<std::string> failureOf(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    }
    co_return std::string();
}

template <typename T>
std::string failed(QCoro::Task<T>&& task) {
    return QCoro::waitFor(failureOf(std::move(task)));
}

class Outage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cloud.start());
        a.connect(cloud.url, cloud.key, true);
        b.connect(cloud.url, cloud.key);
        email = "cut-" + db::newUuid().substr(0, 8) + "@example.com";
        ASSERT_FALSE(QCoro::waitFor(a.account.signUpWithEmail(email, "secret-1", "A")).error);
        ASSERT_FALSE(QCoro::waitFor(b.account.signInWithEmail(email, "secret-1")));
        a.refreshSession();
        b.refreshSession();
    }
    LocalCloud cloud;
    CloudDevice a, b;
    std::string email;
};

TEST_F(Outage, CutsDuringUploadAndPullLoseNothingAndConvergeAfter) {
    a.addProducts(1200);
    const std::int64_t pending = sync::countPendingOutbox(a.db);
    ASSERT_EQ(a.upload().sent, 100);

    // Upload: the service is gone for the next batch; the batch stays in the outbox.
    cloud.stop();
    EXPECT_FALSE(failed(sync::uploadBatch(a.db, a.client(), a.session.accessToken)).empty());
    EXPECT_EQ(sync::countPendingOutbox(a.db), pending - 100);
    ASSERT_TRUE(cloud.start());
    a.uploadAll();
    EXPECT_EQ(sync::countPendingOutbox(a.db), 0);

    // Pull: the service goes away after the first page of three was applied.
    bool cut = false;
    EXPECT_FALSE(
        failed(sync::pullChanges(b.db, b.client(), b.session.accessToken, sync::inlineRunner(),
                                 [&](std::int64_t, std::int64_t) {
                                     if (!std::exchange(cut, true)) cloud.stop();
                                 }))
            .empty());
    EXPECT_EQ(b.names().size(), 500u);
    // The cursor stands after the page applied: the catch-up resumes there.
    EXPECT_GT(sync::readSyncMeta(b.db).lastRev, 0);
    ASSERT_TRUE(cloud.start());
    const sync::PullResult again =
        QCoro::waitFor(sync::pullChanges(b.db, b.client(), b.session.accessToken));
    EXPECT_TRUE(again.failures.empty());
    EXPECT_EQ(again.applied, 700);
    EXPECT_EQ(b.names().size(), 1200u);
    EXPECT_EQ(b.names(), a.names());
    EXPECT_EQ(sync::readSyncMeta(b.db).lastRev, again.cursor);
}

TEST_F(Outage, TheEngineGoesOfflineAndRecoversOnItsOwnWhenTheServiceReturns) {
    sync::SyncStatus status;
    sync::SyncEngine engine{a.db, a.account, status, sync::inlineRunner(),
                            [](const sync::TouchedLists&) {}};
    a.addProducts(600);
    // The service stops as soon as the first batch is through.
    bool cut = false;
    QObject::connect(&status, &sync::SyncStatus::changed, [&] {
        if (status.pendingCount() > 0 && !std::exchange(cut, true)) cloud.stop();
    });
    ASSERT_TRUE(QCoro::waitFor(engine.startSync()).started);
    // Offline once the channel drops or two operations failed; the error names the cause.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return status.phase() == QStringLiteral("offline") && engine.consecutiveErrors() >= 2;
        },
        40000));
    EXPECT_EQ(status.lastError().toStdString(), "Connection refused");
    EXPECT_GT(sync::countPendingOutbox(a.db), 0);

    ASSERT_TRUE(cloud.start());
    // No network notice for a local service: the poll brings it back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return sync::countPendingOutbox(a.db) == 0 &&
                   status.phase() == QStringLiteral("online");
        },
        sync::SyncEngine::POLL_MS * 3));
    EXPECT_EQ(status.pendingCount(), 0);
    engine.stopSync();

    QCoro::waitFor(sync::pullChanges(b.db, b.client(), b.session.accessToken));
    EXPECT_EQ(b.names().size(), 600u);
    EXPECT_EQ(b.names(), a.names());
}

TEST_F(Outage, ABacklogDrainsAtOnceWithoutInsertNotifications) {
    // A project without notifications: only the engine's own wake-ups move the backlog.
    cloud.stop();
    ASSERT_TRUE(cloud.start({QStringLiteral("--no-realtime")}));
    sync::SyncStatus status;
    sync::SyncEngine engine{a.db, a.account, status, sync::inlineRunner(),
                            [](const sync::TouchedLists&) {}};
    a.addProducts(250);
    ASSERT_TRUE(QCoro::waitFor(engine.startSync()).started);
    // 100, 100 and 50 well before the 15-second poll.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sync::countPendingOutbox(a.db) == 0; },
                                sync::SyncEngine::POLL_MS / 2))
        << sync::countPendingOutbox(a.db) << " still waiting";
    engine.stopSync();
}

TEST_F(Outage, TheChannelTellsAFailureOnceAndJoinsAgainWhenTheServiceReturns) {
    std::vector<std::string> states;
    int inserts = 0;
    sync::RealtimeChannel channel;
    QObject::connect(&channel, &sync::RealtimeChannel::status,
                     [&](const QString& s) { states.push_back(s.toStdString()); });
    QObject::connect(&channel, &sync::RealtimeChannel::inserted, [&] { ++inserts; });
    int tokensAsked = 0;
    channel.subscribe(cloud.url, cloud.key, a.session.accessToken,
                      [&]() -> QCoro::Task<std::optional<std::string>> {
                          ++tokensAsked;
                          // A copy: GCC 12 moves from the member named in a co_return.
                          co_return std::optional<std::string>(a.session.accessToken);
                      });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states.empty(); }, 10000));
    EXPECT_EQ(states, std::vector<std::string>{"SUBSCRIBED"});

    // Stopped with a realtime client connected, the service still ends cleanly.
    EXPECT_TRUE(cloud.stop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() == 2; }, 10000));
    EXPECT_EQ(states.back(), "CHANNEL_ERROR");
    QTest::qWait(4000);  // rejoins after 1 and 2 seconds fail, and are not told again
    EXPECT_EQ(states.size(), 2u);
    EXPECT_GE(channel.joinsTried(), 3);

    ASSERT_TRUE(cloud.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() == 3; }, 20000));
    EXPECT_EQ(states.back(), "SUBSCRIBED");
    EXPECT_GE(tokensAsked, 2);  // every rejoin with the current token
    a.addProducts(1);
    a.uploadAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return inserts > 0; }, 5000));

    // A join the service refuses (a token that is not one) is a failure as well.
    sync::RealtimeChannel refused;
    std::vector<std::string> refusedStates;
    QObject::connect(&refused, &sync::RealtimeChannel::status,
                     [&](const QString& s) { refusedStates.push_back(s.toStdString()); });
    refused.subscribe(cloud.url, cloud.key, "not-a-token");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refusedStates.empty(); }, 12000));
    EXPECT_EQ(refusedStates.front(), "CHANNEL_ERROR");
    refused.unsubscribe();
    channel.unsubscribe();
}

}  // namespace
}  // namespace korvela::testing
