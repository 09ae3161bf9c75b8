#include "SyncApply.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "ClosedBooks.h"
#include "Format.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "Schema.h"
#include "SyncLog.h"
#include "SyncMeta.h"

namespace korvela::sync {

namespace {

constexpr char GATE_CLOSED[] =
    "INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')"
    " ON CONFLICT(key) DO UPDATE SET value = '1'";
constexpr char GATE_OPEN[] = "DELETE FROM sync_meta WHERE key = 'apply_gate'";

// What a page's changes share.
struct PageState {
    std::string ownUuid;
    // Looked up only once there are any: none of them on a first catch-up.
    bool tombstones = true;
    bool outbox = true;              // changes of this device wait (a clash is possible)
    bool aliases = true;             // merged records
    std::string closed;              // the closing day, empty while none
    std::set<std::int64_t> renamed;  // local orders that stepped aside for a pulled number
    CatchUp* catchUp = nullptr;      // set while catching up from the first change
};

void runAll(db::Db& db, const std::vector<db::SqlStatement>& statements) {
    for (const db::SqlStatement& s : statements) db.exec(s.sql, s.params);
}

// The key of the row itself: an integer for id tables, the text for shared settings.
Json rowKey(const db::SyncTable& table, const std::string& entityId) {
    if (table.key != "id") return entityId;
    std::int64_t id = 0;
    const auto [end, error] =
        std::from_chars(entityId.data(), entityId.data() + entityId.size(), id);
    if (error != std::errc() || end != entityId.data() + entityId.size())
        throw std::runtime_error("記録のIDが整数ではありません（" + entityId + "）");
    return id;
}

// Only the columns the payload carries are written: a device of an earlier version knows
// fewer columns, and its change must not clear what it does not know.
// `always`: the row is written whatever its time (a line of a parent version that won).
std::string upsertSql(const db::SyncTable& table, const std::vector<std::string_view>& present,
                      bool always = false) {
    std::string columns, marks, updates;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const std::string column(present[i]);
        columns += (i ? ", " : "") + column;
        marks += i ? ", ?" : "?";
        if (column == table.key) continue;
        updates += (updates.empty() ? "" : ", ") + column + " = excluded." + column;
    }
    const std::string name(table.name);
    return "INSERT INTO " + name + " (" + columns + ") VALUES (" + marks + ") ON CONFLICT(" +
           std::string(table.key) + ") DO UPDATE SET " + updates +
           (always ? std::string() : " WHERE " + name + ".updated_at <= excluded.updated_at");
}

// The payload's values of the table's columns, and which columns they are.
struct Present {
    Json values = Json::array();
    std::vector<std::string_view> columns;
    bool carries(std::string_view column) const {
        return std::find(columns.begin(), columns.end(), column) != columns.end();
    }
};

Present presentColumns(const db::SyncTable& table, const Json& payload) {
    Present present;
    if (!payload.is_object()) return present;
    for (std::string_view column : table.columns) {
        const auto it = payload.find(std::string(column));
        if (it == payload.end()) continue;
        present.columns.push_back(column);
        present.values.push_back(*it);
    }
    // The key and the time decide where and whether the row goes.
    if (!present.carries(table.key) || !present.carries("updated_at"))
        throw std::runtime_error(present.carries(table.key) ? "変更に更新日時がありません"
                                                            : "変更に記録のIDがありません");
    return present;
}

// The statements that leave exactly the winning version's lines under the parent.
void appendLines(std::vector<db::SqlStatement>& statements, const db::OwnedLines& owned,
                 const Json& parentId, const Json& lines) {
    const db::SyncTable& child = *db::findSyncTable(owned.child);
    const std::string name(owned.child);
    Json ids = Json::array();
    std::vector<db::SqlStatement> upserts;
    for (const Json& line : lines) {
        if (!line.is_object()) throw std::runtime_error("明細がオブジェクトではありません");
        if (const auto problem = db::recordProblem(owned.child, line))
            throw std::runtime_error(*problem);
        Json own = line;
        own[std::string(owned.parentColumn)] = parentId;  // a line belongs to its carrier
        const Present present = presentColumns(child, own);
        ids.push_back(own.at("id"));
        upserts.push_back({upsertSql(child, present.columns, true), present.values});
    }
    const std::string idList = ids.dump();
    statements.push_back({"DELETE FROM " + name + " WHERE " + std::string(owned.parentColumn) +
                              " = ? AND id NOT IN (SELECT value FROM json_each(?))",
                          Json::array({parentId, idList})});
    std::move(upserts.begin(), upserts.end(), std::back_inserter(statements));
    statements.push_back(
        {"DELETE FROM sync_tombstones WHERE entity_table = ? AND entity_id IN"
         " (SELECT CAST(value AS TEXT) FROM json_each(?))",
         Json::array({name, idList})});
}

std::optional<std::string> tombstoneOf(db::Db& db, const PageState& page,
                                       const CloudChange& change) {
    if (!page.tombstones) return std::nullopt;
    const Json rows =
        db.select("SELECT changed_at FROM sync_tombstones WHERE entity_table = ? AND entity_id = ?",
                  Json::array({change.entityTable, change.entityId}));
    if (rows.empty()) return std::nullopt;
    return rows[0]["changed_at"].is_string() ? rows[0]["changed_at"].get<std::string>()
                                             : std::string();
}

// The number the later of two orders sharing one number takes: the same on every device,
// since it comes from the order's own id.
std::string clashNumber(const std::string& number, std::int64_t id) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%06lld", static_cast<long long>(id % 1000000));
    return number + suffix;
}

// Two devices gave different orders the same number (each its own next one). The later one
// (by creation, then by id) takes another number, decided the same way on every device, so
// that both orders reach both devices instead of one being refused for good.
void settleNumberClash(db::Db& db, PageState& page, Json& payload) {
    if (!payload.is_object() || !payload.contains("order_number") || !payload.contains("id"))
        return;
    if (!payload["order_number"].is_string() || !payload["id"].is_number_integer()) return;
    const std::string number = payload["order_number"].get<std::string>();
    const std::int64_t id = payload["id"].get<std::int64_t>();
    const Json local =
        db.select("SELECT id, created_at FROM orders WHERE order_number = ? AND id <> ?",
                  Json::array({number, id}));
    if (local.empty()) return;
    const std::int64_t localId = local[0]["id"].get<std::int64_t>();
    const std::int64_t localCreated = db::parseTimestampMs(local[0]["created_at"]);
    const std::int64_t created = db::parseTimestampMs(payload.value("created_at", Json()));
    const bool incomingLater = created != localCreated ? created > localCreated : id > localId;
    const std::string renamed = clashNumber(number, incomingLater ? id : localId);
    // Logged once per order: later versions of it arrive under the same number.
    const Json held = db.select("SELECT order_number FROM orders WHERE id = ?",
                                Json::array({incomingLater ? id : localId}));
    if (held.empty() || held[0]["order_number"] != renamed)
        appendSyncLog(db, {.kind = "renumbered",
                           .entityTable = "orders",
                           .entityId = std::to_string(incomingLater ? id : localId),
                           .title = "注文 " + number + " → " + renamed,
                           .detail = "別の端末の注文と番号 " + number +
                                     " が重なったため、後から登録された注文（" +
                                     (incomingLater ? "別の端末" : "この端末") + "）を " + renamed +
                                     " にしました。"});
    if (incomingLater) {
        payload["order_number"] = renamed;
        return;
    }
    // Ours is the later one: it steps aside here. Not sent, and its time stays: every device
    // that holds both orders renames it the same way, and no edit made elsewhere is overtaken.
    db.exec("UPDATE orders SET order_number = ? WHERE id = ?", Json::array({renamed, localId}));
    page.renamed.insert(localId);
}

// The category a merged-away one went into, while that one is here.
std::optional<std::int64_t> mergedInto(db::Db& db, const PageState& page, std::int64_t id) {
    if (!page.aliases) return std::nullopt;
    const Json to = db.select(
        "SELECT to_id FROM sync_aliases WHERE entity_table ="
        " 'expense_categories' AND from_id = ?",
        Json::array({std::to_string(id)}));
    if (to.empty()) return std::nullopt;
    const std::int64_t target = std::stoll(to[0]["to_id"].get<std::string>());
    if (db.select("SELECT 1 FROM expense_categories WHERE id = ?", Json::array({target})).empty())
        return std::nullopt;
    return target;
}

// Two devices made a category of one name: the first made stays, the other is merged into it
// and its expenses follow, decided the same way on every device. True when the change was
// settled here.
bool mergeSameNamedCategory(db::Db& db, PageState& page, const db::SyncTable& table,
                            const Json& payload, const Present& present) {
    if (!payload.contains("name") || !payload["name"].is_string() ||
        !payload["id"].is_number_integer())
        return false;
    const std::int64_t id = payload["id"].get<std::int64_t>();
    // A category known here changes as usual.
    if (!db.select("SELECT 1 FROM expense_categories WHERE id = ?", Json::array({id})).empty())
        return false;
    // One merged away here before stays merged while the one it went into is here.
    if (mergedInto(db, page, id)) return true;
    if (page.aliases)
        db.exec(
            "DELETE FROM sync_aliases WHERE entity_table = 'expense_categories' AND"
            " from_id = ?",
            Json::array({std::to_string(id)}));
    const std::string name = payload["name"].get<std::string>();
    const Json local = db.select("SELECT id, created_at FROM expense_categories WHERE name = ?",
                                 Json::array({name}));
    if (local.empty()) return false;
    const std::int64_t localId = local[0]["id"].get<std::int64_t>();
    const std::int64_t localCreated = db::parseTimestampMs(local[0]["created_at"]);
    const std::int64_t created = db::parseTimestampMs(payload.value("created_at", Json()));
    const bool incomingFirst = created != localCreated ? created < localCreated : id < localId;
    const auto alias = [&](std::int64_t from, std::int64_t to) {
        db.exec(
            "INSERT OR REPLACE INTO sync_aliases (entity_table, from_id, to_id)"
            " VALUES ('expense_categories', ?, ?)",
            Json::array({std::to_string(from), std::to_string(to)}));
        page.aliases = true;
    };
    SyncLogEntry entry{.kind = "merged",
                       .entityTable = "expense_categories",
                       .entityId = std::to_string(incomingFirst ? id : localId),
                       .title = "経費の分類 " + name};
    if (!incomingFirst) {
        alias(id, localId);
        entry.detail =
            "別の端末でも同じ名前の分類が作られたため、先に作られたこの端末の分類に"
            "まとめました。その分類の経費もこちらに付きます。";
        appendSyncLog(db, entry);
        return true;
    }
    // The other device's came first: ours gives way and its expenses move. Nothing of this is
    // sent and no time changes: every device that holds both merges them the same way, and
    // the alias sends later changes of ours to the one that stayed.
    db.exec("UPDATE expense_categories SET name = name || ' ' || id WHERE id = ?",
            Json::array({localId}));
    db.exec(upsertSql(table, present.columns), present.values);
    db.exec("UPDATE expenses SET category_id = ? WHERE category_id = ?",
            Json::array({id, localId}));
    db.exec("DELETE FROM expense_categories WHERE id = ?", Json::array({localId}));
    alias(localId, id);
    entry.detail =
        "別の端末で先に同じ名前の分類が作られていたため、この端末の分類をそちらに"
        "まとめ、経費も移しました。";
    appendSyncLog(db, entry);
    return true;
}

// An expense may name a category, product or lot that is gone here: deleted meanwhile, or a
// category merged away into one since deleted. A device's log holds what it refers to before
// the reference, so a missing one is gone for good; as a delete does to the expenses already
// here (the schema's ON DELETE SET NULL), the reference is cleared.
void dropMissingReferences(db::Db& db, Json& payload) {
    static const std::pair<const char*, const char*> REFERENCES[] = {
        {"category_id", "expense_categories"},
        {"product_id", "products"},
        {"batch_id", "production_batches"}};
    for (const auto& [column, table] : REFERENCES) {
        const auto it = payload.find(column);
        if (it == payload.end() || !it->is_number_integer()) continue;
        if (db.select(std::string("SELECT 1 FROM ") + table + " WHERE id = ?",
                      Json::array({it->get<std::int64_t>()}))
                .empty())
            *it = nullptr;
    }
}

// Whether two versions of a row say different things (times and ids of lines aside).
bool contentDiffers(const db::SyncTable& table, const Json& a, const Json& b) {
    if (!a.is_object() || !b.is_object()) return true;
    for (std::string_view column : table.columns) {
        if (column == "created_at" || column == "updated_at") continue;
        const std::string c(column);
        if (a.contains(c) && b.contains(c) && a[c] != b[c]) return true;
    }
    const db::OwnedLines* owned = db::ownedLinesOf(table.name);
    if (!owned || !a.contains(db::LINES_KEY) || !b.contains(db::LINES_KEY)) return false;
    const auto strip = [&](const Json& lines) {
        Json out = Json::array();
        for (Json line : lines) {
            for (const char* key : {"id", "created_at", "updated_at"}) line.erase(key);
            line.erase(std::string(owned->parentColumn));
            out.push_back(line);
        }
        return out;
    };
    return strip(a[db::LINES_KEY]) != strip(b[db::LINES_KEY]);
}

void logClash(db::Db& db, const CloudChange& change, const Json& kept, const Json& lost,
              bool oursKept) {
    appendSyncLog(db, {.kind = "conflict",
                       .entityTable = change.entityTable,
                       .entityId = change.entityId,
                       .title = recordTitle(change.entityTable, kept),
                       .detail = std::string("この端末と別の端末の両方で編集されました。後から"
                                             "編集された") +
                                 (oursKept ? "この端末の版" : "別の端末の版") +
                                 "を残しました。もう一方の版はここから戻せます。",
                       .kept = kept,
                       .lost = lost});
}

// The stored row of a dated table when it lies in the closed books; null otherwise.
Json closedVersion(db::Db& db, const PageState& page, const db::SyncTable& table,
                   const CloudChange& change) {
    if (page.closed.empty() || !db::isDatedTable(table.name)) return Json();
    const Json key = rowKey(table, change.entityId);
    if (!key.is_number_integer()) return Json();
    if (!db::inClosedBooks(page.closed, db::storedDay(db, table.name, key.get<RecordId>())))
        return Json();
    return storedVersion(db, std::string(table.name), change.entityId);
}

// A pulled change of the closed books is applied all the same, so that every device keeps
// the same books; the owner reads of it in the sync log.
void logClosedChange(db::Db& db, const PageState& page, const CloudChange& change,
                     const Json& before, const Json& after) {
    const bool deleted = after.is_null();
    appendSyncLog(db, {.kind = "closed",
                       .entityTable = change.entityTable,
                       .entityId = change.entityId,
                       .title = recordTitle(change.entityTable, deleted ? before : after),
                       .detail = "締め日（" + domain::formatDateJa(page.closed) +
                                 "）以前の記録が別の端末で" + (deleted ? "削除" : "変更") +
                                 "されました。どの端末も同じ帳簿になるよう、この端末にも反映しま"
                                 "した。",
                       .kept = after,
                       .lost = before});
}

// Another device wrote to a bookkeeping product, as new, a record this device had written
// there as new too: both files hold it, and the owner must delete one in the product.
void noteDoubledJournal(db::Db& db, const CloudChange& change, const Json& payload) {
    if (change.entityTable != "journal_written" || !payload.is_object() ||
        payload.value("kind", Json()) != "add")
        return;
    const Json others = db.select(
        "SELECT 1 FROM journal_written WHERE format = ? AND source = ? AND record_id = ?"
        " AND kind = 'add' AND export_id <> ? LIMIT 1",
        Json::array({payload.value("format", Json()), payload.value("source", Json()),
                     payload.value("record_id", Json()), payload.value("export_id", Json())}));
    if (others.empty()) return;
    const auto entry = db::journalEntryFromText(payload.value("entry", std::string()));
    const std::string format = payload.value("format", std::string());
    const std::string product(domain::journalProductName(format));
    // A clash of two devices, logged as one.
    appendSyncLog(db, {.kind = "conflict",
                       .entityTable = change.entityTable,
                       .entityId = change.entityId,
                       .title = "仕訳 " + (entry ? entry->date + " " + entry->memo : std::string()),
                       .detail = "この記録は2つの端末から" + product +
                                 "に書き出されています。会計ソフトに両方取り込んだ場合は、片方を"
                                 "削除してください。",
                       .kept = payload});
}

// A closing day moved on another device: the owner hears of it, and the rest of the page
// is judged by the new day.
void followClosingDay(db::Db& db, PageState& page, const CloudChange& change) {
    if (change.entityTable != "shared_settings" || change.entityId != db::BOOKS_CLOSED_KEY) return;
    const std::string now = db::closedThrough(db);
    if (now == page.closed) return;
    const auto named = [](const std::string& day) {
        return day.empty() ? std::string("なし") : domain::formatDateJa(day);
    };
    appendSyncLog(db, {.kind = "closed",
                       .entityTable = change.entityTable,
                       .entityId = change.entityId,
                       .title = "締め日",
                       .detail = "別の端末で締め日が" + named(page.closed) + "から" + named(now) +
                                 "に変わりました。"});
    page.closed = now;
}

// The change's checks and statements; the caller holds the write transaction with the gate
// closed.
int applyChecked(db::Db& db, PageState& page, const db::SyncTable& table,
                 const CloudChange& change) {
    const std::string name(table.name);
    const std::optional<std::string> tombstone = tombstoneOf(db, page, change);

    if (change.op == "upsert") {
        const Json updated =
            change.payload.is_object() ? change.payload.value("updated_at", Json()) : Json();
        const std::int64_t incoming = db::parseTimestampMs(updated);
        if (tombstone && db::parseTimestampMs(*tombstone) >= incoming) return 0;
        // Refused like a form would refuse it; reported, and the rest of the pull goes on.
        if (const auto problem = db::recordProblem(table.name, change.payload))
            throw std::runtime_error(*problem);
        Json payload = change.payload;
        if (table.name == "orders") settleNumberClash(db, page, payload);
        // An expense of a category merged away here goes to the one that stayed.
        if (table.name == "expenses" && payload.contains("category_id") &&
            payload["category_id"].is_number_integer())
            if (const auto to = mergedInto(db, page, payload["category_id"].get<std::int64_t>()))
                payload["category_id"] = *to;
        if (table.name == "expenses") dropMissingReferences(db, payload);
        const Present present = presentColumns(table, payload);
        if (table.name == "expense_categories" &&
            mergeSameNamedCategory(db, page, table, payload, present))
            return 1;
        const db::OwnedLines* owned = db::ownedLinesOf(table.name);
        const bool withLines =
            owned && payload.contains(db::LINES_KEY) && payload[db::LINES_KEY].is_array();
        // A change of this device still waiting: the two versions clash, and the one that
        // gives way is kept in the log.
        const bool pending =
            page.outbox && !db.select(
                                  "SELECT 1 FROM sync_outbox WHERE entity_table = ? AND"
                                  " entity_id = ? LIMIT 1",
                                  Json::array({change.entityTable, change.entityId}))
                                .empty();
        const Json before = pending ? storedVersion(db, name, change.entityId) : Json();
        const Json closedBefore = closedVersion(db, page, table, change);
        const auto oursIsNewer = [&] {
            const Json local = storedVersion(db, name, change.entityId);
            if (contentDiffers(table, local, payload)) logClash(db, change, local, payload, true);
            return 0;
        };
        if (withLines) {
            // The lines replace ours only when this version of the parent wins.
            const Json local = db.select("SELECT updated_at FROM " + name + " WHERE id = ?",
                                         Json::array({payload["id"]}));
            if (!local.empty() && db::parseTimestampMs(local[0]["updated_at"]) > incoming)
                return oursIsNewer();
        }
        if (db.exec(upsertSql(table, present.columns), present.values).rowsAffected == 0)
            return oursIsNewer();
        std::vector<db::SqlStatement> statements;
        if (withLines) appendLines(statements, *owned, payload["id"], payload[db::LINES_KEY]);
        if (tombstone)
            statements.push_back(
                {"DELETE FROM sync_tombstones WHERE entity_table = ? AND entity_id = ?",
                 Json::array({change.entityTable, change.entityId})});
        runAll(db, statements);
        if (!before.is_null() && contentDiffers(table, before, payload))
            logClash(db, change, payload, before, false);
        followClosingDay(db, page, change);
        noteDoubledJournal(db, change, payload);
        const std::string key = change.entityTable + "/" + change.entityId;
        const bool intoClosed =
            db::isDatedTable(table.name) &&
            db::inClosedBooks(page.closed, db::dayOfRow(table.name, payload, db.clock()));
        // A catch-up's first copy of a filed record, and its later versions in the same
        // catch-up, are no change of the books this device held.
        if (page.catchUp && closedBefore.is_null() && intoClosed)
            page.catchUp->firstPulled.insert(key);
        const bool firstCopy = page.catchUp && page.catchUp->firstPulled.contains(key);
        if (!firstCopy && (!closedBefore.is_null() || intoClosed))
            logClosedChange(db, page, change, closedBefore,
                            storedVersion(db, name, change.entityId));
        return 1;
    }
    if (change.op == "delete") {
        const std::int64_t at = db::parseTimestampMs(change.changedAt);
        if (tombstone && db::parseTimestampMs(*tombstone) >= at) return 0;
        const Json key = rowKey(table, change.entityId);
        const Json local = db.select(
            "SELECT updated_at FROM " + name + " WHERE " + std::string(table.key) + " = ?",
            Json::array({key}));
        if (!local.empty() && local[0]["updated_at"].is_string() &&
            !local[0]["updated_at"].get<std::string>().empty() &&
            db::parseTimestampMs(local[0]["updated_at"]) > at)
            return 0;
        page.tombstones = true;
        const Json closedBefore = closedVersion(db, page, table, change);
        const bool firstCopy = page.catchUp && page.catchUp->firstPulled.contains(
                                                   change.entityTable + "/" + change.entityId);
        if (!closedBefore.is_null() && !firstCopy)
            logClosedChange(db, page, change, closedBefore, Json());
        runAll(db, {{"DELETE FROM " + name + " WHERE " + std::string(table.key) + " = ?",
                     Json::array({key})},
                    {"INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)\n"
                     "VALUES (?, ?, ?)\n"
                     "ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = "
                     "excluded.changed_at\n"
                     "WHERE sync_tombstones.changed_at < excluded.changed_at",
                     Json::array({change.entityTable, change.entityId, change.changedAt})}});
        return 1;
    }
    throw std::runtime_error("不明な操作です（" + change.op + "）");
}

}  // namespace

std::set<std::int64_t> settleOrderNumbers(db::Db& db) {
    std::set<std::int64_t> renumbered;
    const auto suffixOf = [](std::int64_t id) { return clashNumber("", id); };
    std::set<std::string> bases;
    for (const Json& row : db.select("SELECT id, order_number FROM orders WHERE order_number"
                                     " GLOB '*-[0-9][0-9][0-9][0-9][0-9][0-9]'")) {
        const std::string number = row["order_number"].get<std::string>();
        const std::string suffix = suffixOf(row["id"].get<std::int64_t>());
        if (number.size() > suffix.size() && number.ends_with(suffix))
            bases.insert(number.substr(0, number.size() - suffix.size()));
    }
    if (bases.empty()) return renumbered;
    db.writeTransaction([&] {
        db.exec(GATE_CLOSED);
        for (const std::string& base : bases) {
            // The orders that hold this number or took it with their own suffix.
            std::vector<std::pair<std::int64_t, std::string>> members;  // id, number
            for (const Json& row :
                 db.select("SELECT id, order_number FROM orders WHERE order_number = ? OR"
                           " (substr(order_number, 1, ?) = ? AND length(order_number) = ?)"
                           " ORDER BY created_at, id",
                           Json::array({base, std::int64_t(base.size()), base,
                                        std::int64_t(base.size() + 7)}))) {
                const std::int64_t id = row["id"].get<std::int64_t>();
                const std::string number = row["order_number"].get<std::string>();
                if (number == base || number == base + suffixOf(id))
                    members.emplace_back(id, number);
            }
            // The first made holds the number, the others their suffixes; the suffixes are
            // given first so the number is free when the first takes it.
            for (std::size_t i = members.size(); i-- > 0;) {
                const auto& [id, number] = members[i];
                const std::string wanted = i == 0 ? base : base + suffixOf(id);
                if (i == 0 || number == wanted) continue;
                db.exec("UPDATE orders SET order_number = ? WHERE id = ?",
                        Json::array({wanted, id}));
                renumbered.insert(id);
            }
            if (!members.empty() && members[0].second != base) {
                db.exec("UPDATE orders SET order_number = ? WHERE id = ?",
                        Json::array({base, members[0].first}));
                renumbered.insert(members[0].first);
                appendSyncLog(db, {.kind = "renumbered",
                                   .entityTable = "orders",
                                   .entityId = std::to_string(members[0].first),
                                   .title = "注文 " + members[0].second + " → " + base,
                                   .detail = "番号 " + base +
                                             " を先に使っていた注文がなくなったため、この注文が"
                                             "元の番号に戻りました。"});
            }
        }
        db.exec(GATE_OPEN);
    });
    return renumbered;
}

void TouchedLists::add(const std::string& table, const std::string& entityId, const Json& payload) {
    const auto idOf = [](const Json& value) -> std::optional<std::int64_t> {
        if (value.is_number_integer()) return value.get<std::int64_t>();
        if (!value.is_string()) return std::nullopt;
        const std::string& text = value.get_ref<const std::string&>();
        std::int64_t id = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return id;
    };
    static const std::map<std::string_view, std::string_view> LISTS = {
        {"products", "products"},           {"product_cost_items", "products"},
        {"production_batches", "products"}, {"batch_cost_items", "products"},
        {"expenses", "expenses"},           {"expense_categories", "expenses"},
        {"inventory_entries", "inventory"}, {"draws", "draws"},
        {"shared_settings", "shared"},      {"journal_exports", "journal"},
        {"journal_written", "journal"}};
    std::optional<std::int64_t> order;
    if (table == "orders") order = idOf(Json(entityId));
    if (table == "order_items" && payload.is_object())
        order = idOf(payload.value("order_id", Json()));
    if (order) {
        orders.insert(*order);
        return;
    }
    if (table == "orders" || table == "order_items") {
        lists.insert("sales");
        return;
    }
    const auto list = LISTS.find(table);
    lists.insert(std::string(list == LISTS.end() ? std::string_view("all") : list->second));
}

void TouchedLists::merge(const TouchedLists& other) {
    orders.insert(other.orders.begin(), other.orders.end());
    lists.insert(other.lists.begin(), other.lists.end());
}

CloudChange changeFromJson(const Json& row) {
    CloudChange c;
    c.id = row.at("id").get<std::int64_t>();
    c.deviceUuid = row.at("device_uuid").get<std::string>();
    c.entityTable = row.at("entity_table").get<std::string>();
    c.entityId = row.at("entity_id").get<std::string>();
    c.op = row.at("op").get<std::string>();
    c.payload = row.value("payload", Json::object());
    c.changedAt = row.at("changed_at").get<std::string>();
    return c;
}

namespace {

// The change in a savepoint of its own: a failure undoes it alone.
int applyOne(db::Db& db, PageState& page, const CloudChange& change) {
    const db::SyncTable* table = db::findSyncTable(change.entityTable);
    if (!table) return 0;
    if (!page.ownUuid.empty() && page.ownUuid == change.deviceUuid) return 0;
    // The parent's change carries this line; a device of an earlier version still sends both.
    if (db::isOwnedLineTable(table->name) && change.payload.is_object() &&
        change.payload.contains(db::VIA_PARENT_KEY))
        return 0;
    return db.writeTransaction([&] { return applyChecked(db, page, *table, change); });
}

PageState beginPage(db::Db& db) {
    PageState page;
    page.ownUuid = readSyncMetaKey(db, DEVICE_UUID_KEY);
    page.tombstones = !db.select("SELECT 1 FROM sync_tombstones LIMIT 1").empty();
    page.outbox = !db.select("SELECT 1 FROM sync_outbox LIMIT 1").empty();
    page.aliases = !db.select("SELECT 1 FROM sync_aliases LIMIT 1").empty();
    page.closed = db::closedThrough(db);
    db.exec(GATE_CLOSED);
    return page;
}

}  // namespace

int applyRemoteChange(db::Db& db, const CloudChange& change, const std::string& ownUuid) {
    // The checks read inside the transaction that writes: no other write can slip between a
    // check and its statements.
    return db.writeTransaction([&] {
        PageState page = beginPage(db);
        page.ownUuid = ownUuid;
        const int applied = applyOne(db, page, change);
        db.exec(GATE_OPEN);
        return applied;
    });
}

ApplyReport applyRemoteChanges(db::Db& db, const std::vector<CloudChange>& changes,
                               std::optional<std::int64_t> cursor, CatchUp* catchUp) {
    ApplyReport report;
    // One commit for the page: a commit per change made a long catch-up crawl.
    db.writeTransaction([&] {
        PageState page = beginPage(db);
        page.catchUp = catchUp;
        for (const CloudChange& change : changes) {
            try {
                if (applyOne(db, page, change) > 0) {
                    ++report.applied;
                    report.touched.add(change.entityTable, change.entityId, change.payload);
                }
            } catch (const std::exception& e) {
                qWarning("sync apply failed: %s/%s %s", change.entityTable.c_str(),
                         change.entityId.c_str(), e.what());
                report.failures.push_back(change.entityTable + "/" + change.entityId + ": " +
                                          e.what());
                appendSyncLog(db, {.kind = "failed",
                                   .entityTable = change.entityTable,
                                   .entityId = change.entityId,
                                   .title = recordTitle(change.entityTable, change.payload),
                                   .detail = std::string("別の端末の変更を適用できませんでした: ") +
                                             db::ownersText(e.what()),
                                   .lost = change.payload.is_object() ? change.payload : Json()});
            }
        }
        report.touched.orders.insert(page.renamed.begin(), page.renamed.end());
        db.exec(GATE_OPEN);
        if (cursor) writeSyncMetaKey(db, LAST_REV_KEY, std::to_string(*cursor));
    });
    return report;
}

}  // namespace korvela::sync
