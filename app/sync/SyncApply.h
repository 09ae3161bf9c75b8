#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Database.h"
#include "Json.h"

// Changes of other devices applied to this database: last writer wins on updated_at,
// deletes leave tombstones, and nothing applied is captured for upload again.
namespace korvela::sync {

// A row of the cloud change log.
struct CloudChange {
    std::int64_t id = 0;
    std::string deviceUuid;
    std::string entityTable;
    std::string entityId;
    std::string op;  // "upsert" or "delete"
    Json payload = Json::object();
    std::string changedAt;
};

// A pulled row (snake-case members) as a change; throws on a row without its members.
CloudChange changeFromJson(const Json& row);

// What applied changes reached here, by the lists that show them: orders by id, the other
// lists by their data store name ("sales", "products", "expenses", "inventory", "draws",
// "shared"; "all" where a change reaches further), so that a pull updates in place.
struct TouchedLists {
    std::set<std::int64_t> orders;
    std::set<std::string> lists;

    static TouchedLists everything() { return {{}, {"all"}}; }
    void add(const std::string& table, const std::string& entityId, const Json& payload);
    void merge(const TouchedLists& other);
    bool empty() const { return orders.empty() && lists.empty(); }
};

// 1 when statements ran, 0 when the change was skipped (own device, unknown table, older
// than the row or its tombstone). Throws when the change cannot be applied.
int applyRemoteChange(db::Db& db, const CloudChange& change, const std::string& ownUuid);

// Orders that took a number with their own suffix in a clash: of those sharing a number the
// first made holds it and the others their suffixes, over the orders as they stand now (one
// that held the number may be gone). Local: every device reaches the same numbers. Returns
// the orders it gave another number.
std::set<std::int64_t> settleOrderNumbers(db::Db& db);

struct ApplyReport {
    int applied = 0;
    // "table/id: reason" for each change that could not be applied (logged, skipped).
    std::vector<std::string> failures;
    TouchedLists touched;
};
// In the order given, in one write transaction; a failing change is undone alone and the
// others go on. With `cursor`, the pull cursor (last_rev) is written in the same transaction,
// so an interrupted catch-up resumes after the last page applied.
// A catch-up from the account's first change: the records it brings into the closed books for
// the first time are this device's first copy of them, no change of its closed books.
struct CatchUp {
    std::set<std::string> firstPulled;  // "table/id"
};
ApplyReport applyRemoteChanges(db::Db& db, const std::vector<CloudChange>& changes,
                               std::optional<std::int64_t> cursor = std::nullopt,
                               CatchUp* catchUp = nullptr);

}  // namespace korvela::sync
