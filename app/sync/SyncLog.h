#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Json.h"

namespace korvela::db {
class Db;
}

// This device's log of what sync decided for the owner: clashes resolved, changes that could
// not be applied, orders given another number, categories merged and account choices.
namespace korvela::sync {

struct SyncLogEntry {
    std::int64_t id = 0;
    std::string at;
    std::string kind;  // conflict, failed, renumbered, merged, account
    std::string entityTable;
    std::string entityId;
    std::string title;   // the record as the owner knows it: 「注文 #1024」
    std::string detail;  // what happened and why, in the owner's words
    Json kept;           // the version that stayed (an object), or null
    Json lost;           // the version that gave way, or null
    bool read = false;
    std::string restoredId;  // the record the lost version was restored as
};

void appendSyncLog(db::Db& db, const SyncLogEntry& entry);
// Newest first.
std::vector<SyncLogEntry> listSyncLog(db::Db& db, int limit = 200);
std::int64_t countUnreadSyncLog(db::Db& db);
std::int64_t countUnreadSyncFailures(db::Db& db);
void markSyncLogRead(db::Db& db);

// 「注文 #1024」, 「経費 2026-12-01 ¥1,200 梱包材店」, 「商品 Tシャツ」 …
std::string recordTitle(const std::string& table, const Json& row);
// The row as stored (an order with its lines), or null.
Json storedVersion(db::Db& db, const std::string& table, const std::string& id);

// A lost order or expense comes back as a new record (a new id; an order takes the next
// number). The entry remembers it, so it is restored once. Returns the new id.
bool canRestoreLostVersion(const SyncLogEntry& entry);
std::int64_t restoreLostVersion(db::Db& db, std::int64_t entryId);

}  // namespace korvela::sync
