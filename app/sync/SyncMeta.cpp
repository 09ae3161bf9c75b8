/*
 * Keeps the device's sync settings as key and text pairs in sync_meta. readSyncMeta gathers the
 * known keys into one struct, and writeSyncMeta turns the fields present in a patch back into
 * rows, so the two must agree on the text form of flags and numbers. The device identity and the
 * connection values are built on that read, with fallbacks for whatever is not stored.
 */
#include "SyncMeta.h"

#include <algorithm>
#include <charconv>

#include "Database.h"

#ifndef KORVELA_DEFAULT_SUPABASE_URL
#define KORVELA_DEFAULT_SUPABASE_URL ""
#endif
#ifndef KORVELA_DEFAULT_SUPABASE_ANON_KEY
#define KORVELA_DEFAULT_SUPABASE_ANON_KEY ""
#endif

namespace korvela::sync {

namespace {

// One statement for both the first write and an overwrite; it relies on key being unique in
// sync_meta.
constexpr char UPSERT[] =
    "INSERT INTO sync_meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";

// The whole text must be a number that fits: "42" gives 42, while "42x", empty text or an overflow
// gives 0, the same as when nothing is stored.
std::int64_t revisionOf(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

// Keys without a row keep the struct's defaults, and other keys are skipped. The books account
// keys are among those; they go through readSyncMetaKey and writeSyncMetaKey.
SyncMeta readSyncMeta(db::Db& db) {
    SyncMeta meta;
    for (const Json& row : db.select("SELECT key, value FROM sync_meta")) {
        const std::string key = row.at("key").get<std::string>();
        const std::string value =
            row.at("value").is_string() ? row.at("value").get<std::string>() : std::string();
        if (key == DEVICE_UUID_KEY) meta.deviceUuid = value;
        if (key == DEVICE_NAME_KEY) meta.deviceName = value;
        if (key == SYNC_ENABLED_KEY) meta.syncEnabled = value == "1";
        if (key == SUPABASE_URL_KEY) meta.supabaseUrl = value;
        if (key == SUPABASE_ANON_KEY_KEY) meta.supabaseAnonKey = value;
        if (key == LAST_REV_KEY) meta.lastRev = revisionOf(value);
        if (key == LAST_SYNC_AT_KEY) meta.lastSyncAt = value;
        if (key == ACCOUNT_EMAIL_KEY) meta.accountEmail = value;
    }
    return meta;
}

void writeSyncMeta(db::Db& db, const SyncMetaPatch& p) {
    std::vector<db::SqlStatement> statements;
    // An absent field adds no statement, but a present empty string is written. That is how a
    // patch clears a stored URL, after which effectiveConfig uses the default again.
    const auto add = [&](const char* key, const std::optional<std::string>& value) {
        if (value) statements.push_back({UPSERT, Json::array({key, *value})});
    };
    add(DEVICE_UUID_KEY, p.deviceUuid);
    add(DEVICE_NAME_KEY, p.deviceName);
    if (p.syncEnabled) add(SYNC_ENABLED_KEY, std::string(*p.syncEnabled ? "1" : "0"));
    add(SUPABASE_URL_KEY, p.supabaseUrl);
    add(SUPABASE_ANON_KEY_KEY, p.supabaseAnonKey);
    if (p.lastRev) add(LAST_REV_KEY, std::to_string(*p.lastRev));
    add(LAST_SYNC_AT_KEY, p.lastSyncAt);
    add(ACCOUNT_EMAIL_KEY, p.accountEmail);
    if (!statements.empty()) db.execInTransaction(statements);
}

// A missing key and a stored empty value both come back as an empty string.
std::string readSyncMetaKey(db::Db& db, const std::string& key) {
    const Json rows = db.select("SELECT value FROM sync_meta WHERE key = ?", Json::array({key}));
    return rows.empty() || !rows[0]["value"].is_string() ? std::string()
                                                         : rows[0]["value"].get<std::string>();
}

void writeSyncMetaKey(db::Db& db, const std::string& key, const std::string& value) {
    db.exec(UPSERT, Json::array({key, value}));
}

std::string getDefaultDeviceOsLabel() {
#if defined(Q_OS_MACOS) || defined(__APPLE__)
    return "macOS";
#elif defined(_WIN32)
    return "Windows";
#else
    return "PC";
#endif
}

DeviceIdentity ensureDeviceIdentity(db::Db& db) {
    const SyncMeta meta = readSyncMeta(db);
    DeviceIdentity identity{meta.deviceUuid, meta.deviceName};
    // The uuid and the name are filled in separately, each only when empty, so a name already
    // stored survives even if the uuid has to be made.
    if (identity.uuid.empty()) {
        identity.uuid = db::newUuid();
        identity.uuid.erase(std::remove(identity.uuid.begin(), identity.uuid.end(), '-'),
                            identity.uuid.end());
    }
    if (identity.name.empty()) identity.name = getDefaultDeviceOsLabel() + " の端末";
    writeSyncMeta(db, {.deviceUuid = identity.uuid, .deviceName = identity.name});
    return identity;
}

SyncConfig builtInConfig() {
    return {KORVELA_DEFAULT_SUPABASE_URL, KORVELA_DEFAULT_SUPABASE_ANON_KEY, true};
}

// fromEnv follows the URL alone: a stored key without a stored URL gives that key, the default URL
// and fromEnv true.
SyncConfig effectiveConfig(db::Db& db) {
    const SyncMeta meta = readSyncMeta(db);
    const SyncConfig defaults = builtInConfig();
    return {meta.supabaseUrl.empty() ? defaults.url : meta.supabaseUrl,
            meta.supabaseAnonKey.empty() ? defaults.anonKey : meta.supabaseAnonKey,
            meta.supabaseUrl.empty()};
}

}  // namespace korvela::sync
