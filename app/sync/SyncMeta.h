#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvela::db {
class Db;
}

// What the sync engine keeps about this device and its account, in table sync_meta, and
// the connection values of the cloud project.
namespace korvela::sync {

inline constexpr char DEVICE_UUID_KEY[] = "device_uuid";
inline constexpr char DEVICE_NAME_KEY[] = "device_name";
inline constexpr char SYNC_ENABLED_KEY[] = "sync_enabled";
inline constexpr char SUPABASE_URL_KEY[] = "supabase_url";
inline constexpr char SUPABASE_ANON_KEY_KEY[] = "supabase_anon_key";
inline constexpr char LAST_REV_KEY[] = "last_rev";
inline constexpr char LAST_SYNC_AT_KEY[] = "last_sync_at";
inline constexpr char ACCOUNT_EMAIL_KEY[] = "account_email";
// The account these books were synced with ("<project URL> <user id>", and its e-mail);
// kept through a sign-out, so that a sign-in to another account is noticed.
inline constexpr char BOOKS_ACCOUNT_KEY[] = "books_account";
inline constexpr char BOOKS_ACCOUNT_EMAIL_KEY[] = "books_account_email";

struct SyncMeta {
    std::string deviceUuid;
    std::string deviceName;
    bool syncEnabled = false;
    std::string supabaseUrl;
    std::string supabaseAnonKey;
    std::int64_t lastRev = 0;
    std::string lastSyncAt;
    std::string accountEmail;
};

// The fields to write; the others stay as they are.
struct SyncMetaPatch {
    std::optional<std::string> deviceUuid;
    std::optional<std::string> deviceName;
    std::optional<bool> syncEnabled;
    std::optional<std::string> supabaseUrl;
    std::optional<std::string> supabaseAnonKey;
    std::optional<std::int64_t> lastRev;
    std::optional<std::string> lastSyncAt;
    std::optional<std::string> accountEmail;
};

SyncMeta readSyncMeta(db::Db& db);
// All the given fields in one transaction; nothing for an empty patch.
void writeSyncMeta(db::Db& db, const SyncMetaPatch& patch);
std::string readSyncMetaKey(db::Db& db, const std::string& key);
void writeSyncMetaKey(db::Db& db, const std::string& key, const std::string& value);

struct DeviceIdentity {
    std::string uuid;
    std::string name;
};
// The stored identity, made on the first call: 32 lower-case hex digits and
// "<system> の端末"; both keys are written on every call.
DeviceIdentity ensureDeviceIdentity(db::Db& db);
// "macOS", "Windows" or "PC".
std::string getDefaultDeviceOsLabel();

struct SyncConfig {
    std::string url;
    std::string anonKey;
    bool fromEnv = false;  // no URL stored: the built-in default is in use
};
// The stored URL and key, each falling back to the build's default by itself.
SyncConfig effectiveConfig(db::Db& db);
// The build's defaults (the CMake cache variables KORVELA_DEFAULT_SUPABASE_URL and
// KORVELA_DEFAULT_SUPABASE_ANON_KEY, empty unless given).
SyncConfig builtInConfig();

}  // namespace korvela::sync
