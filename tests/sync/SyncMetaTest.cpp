/*
 * Checks how sync settings, the device identity, the effective cloud configuration and the session
 * file are stored and read back. The first two tests write through the database and read from it
 * again, so later assertions in a test depend on its earlier writes. The last one works in the
 * database's data folder and opens new adapters on it, so that what they return has to come from
 * the file.
 */
#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include <gtest/gtest.h>

#include "Database.h"
#include "SessionStorage.h"
#include "SyncMeta.h"
#include "TestHost.h"

namespace korvela::testing {
namespace {

class SyncMetaTest : public ::testing::Test {
protected:
    // Must stay declared before db, which is built from its bridge: members are initialised in
    // declaration order.
    TestHost t;
    db::Db db{t.bridge()};
};

TEST_F(SyncMetaTest, MetadataReadsEmptyAndWritesOnlyWhatIsGiven) {
    sync::SyncMeta meta = sync::readSyncMeta(db);
    EXPECT_TRUE(meta.deviceUuid.empty());
    EXPECT_FALSE(meta.syncEnabled);
    EXPECT_EQ(meta.lastRev, 0);

    sync::writeSyncMeta(db, {.deviceName = "MacBook",
                             .syncEnabled = true,
                             .supabaseUrl = "http://x",
                             .lastRev = 42,
                             .lastSyncAt = "2026-12-14T00:00:00.000Z"});
    // Gives the email alone; the name, URL and revision 42 checked below must survive from the
    // previous write.
    sync::writeSyncMeta(db, {.accountEmail = "a@example.com"});
    meta = sync::readSyncMeta(db);
    EXPECT_EQ(meta.deviceName, "MacBook");
    EXPECT_TRUE(meta.syncEnabled);
    EXPECT_EQ(meta.supabaseUrl, "http://x");
    EXPECT_EQ(meta.lastRev, 42);
    EXPECT_EQ(meta.accountEmail, "a@example.com");
    EXPECT_EQ(sync::readSyncMetaKey(db, sync::SYNC_ENABLED_KEY), "1");
    // The whole text has to be an integer: a parser that stopped at the first bad character would
    // read "12x" as 12.
    for (const char* bad : {"", "abc", "12x", "1e3"}) {
        sync::writeSyncMetaKey(db, sync::LAST_REV_KEY, bad);
        EXPECT_EQ(sync::readSyncMeta(db).lastRev, 0) << bad;
    }
}

TEST_F(SyncMetaTest, TheDeviceIdentityIsMadeOnceAndTheConfigFallsBackKeyByKey) {
    const sync::DeviceIdentity first = sync::ensureDeviceIdentity(db);
    const sync::DeviceIdentity second = sync::ensureDeviceIdentity(db);
    EXPECT_EQ(first.uuid, second.uuid);
    EXPECT_EQ(first.uuid.size(), 32u);
    EXPECT_EQ(first.uuid.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(first.name, sync::getDefaultDeviceOsLabel() + " の端末");

    const sync::SyncConfig defaults = sync::builtInConfig();
    sync::SyncConfig config = sync::effectiveConfig(db);
    EXPECT_EQ(config.url, defaults.url);
    EXPECT_EQ(config.anonKey, defaults.anonKey);
    EXPECT_TRUE(config.fromEnv);
    // One stored key is enough to turn fromEnv false, though anonKey still comes from the built-in
    // values.
    sync::writeSyncMeta(db, {.supabaseUrl = "http://127.0.0.1:5"});
    config = sync::effectiveConfig(db);
    EXPECT_EQ(config.url, "http://127.0.0.1:5");
    EXPECT_EQ(config.anonKey, defaults.anonKey);
    EXPECT_FALSE(config.fromEnv);
}

TEST_F(SyncMetaTest, TheSessionFileIsTheOwnersAloneAndSurvivesGarbage) {
    const std::string dir = db.getAppDataDir();
    sync::FileStorageAdapter adapter(dir);
    EXPECT_FALSE(adapter.getItem("k"));
    adapter.setItem("k", "v");
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(adapter.path()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(adapter.path()).parent_path()).permissions(),
              fs::perms::owner_all);
    EXPECT_EQ(sync::FileStorageAdapter(dir).getItem("k"), "v");

    {
        // The inner scope closes the file, which flushes the broken JSON to disk before the next
        // adapter reads it.
        QFile raw(QString::fromStdString(adapter.path()));
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write("{not json");
    }
    EXPECT_FALSE(sync::FileStorageAdapter(dir).getItem("k"));
    sync::FileStorageAdapter::clearFile(dir);
    QFile cleared(QString::fromStdString(adapter.path()));
    ASSERT_TRUE(cleared.open(QIODevice::ReadOnly));
    EXPECT_EQ(cleared.readAll(), QByteArray("{}"));
}

}  // namespace
}  // namespace korvela::testing
