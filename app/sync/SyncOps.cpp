/*
 * Carries local changes to the cloud change log and the log's changes back, and resets both
 * directions when the books change account. An upload reads the oldest outbox rows, posts them and
 * deletes them after a good reply; a pull walks the log page by page from last_rev and hands each
 * page to applyRemoteChanges. Both await the network between pieces of database work given to the
 * DbRunner. The two account functions empty the outbox and set last_rev to 0 in one transaction,
 * so the next pull starts from the account's first change.
 */
#include "SyncOps.h"

#include <stdexcept>

#include "CloudClient.h"
#include "Database.h"
#include "SyncApply.h"
#include "SyncMeta.h"

namespace korvela::sync {

// The returned lambda is itself a coroutine, so an exception thrown by work is kept in the task
// and comes out at the caller's co_await.
DbRunner inlineRunner() {
    return [](std::function<void()> work) -> QCoro::Task<> {
        work();
        co_return;
    };
}

std::int64_t countPendingOutbox(db::Db& db) {
    const Json rows = db.select("SELECT COUNT(*) AS c FROM sync_outbox");
    return rows.empty() ? 0 : rows[0]["c"].get<std::int64_t>();
}

QCoro::Task<UploadResult> uploadBatch(db::Db& db, CloudClient& client, std::string accessToken,
                                      DbRunner run) {
    SyncMeta meta;
    Json batch;
    // The lambda fills locals by reference. They live in this coroutine's frame and stay valid
    // while it is suspended, as long as the task is awaited before they go out of scope.
    auto reading = run([&] {
        meta = readSyncMeta(db);
        batch = db.select(
            "SELECT id, change_uuid, entity_table, entity_id, op, payload, changed_at FROM "
            "sync_outbox ORDER BY id LIMIT ?",
            Json::array({UPLOAD_BATCH}));
    });
    co_await reading;
    if (batch.empty()) co_return UploadResult{0, 0};
    Json rows = Json::array();
    Json ids = Json::array();
    std::string marks;
    for (const Json& row : batch) {
        // A null or empty payload goes out as an empty object. Text that is not valid JSON throws
        // here, before the request, so the whole batch stays in the outbox.
        const std::string payload =
            row["payload"].is_string() ? row["payload"].get<std::string>() : std::string();
        // change_uuid comes from the outbox row, so a batch sent again after a failure carries the
        // same ones.
        rows.push_back({{"change_uuid", row["change_uuid"]},
                        {"device_uuid", meta.deviceUuid},
                        {"entity_table", row["entity_table"]},
                        {"entity_id", row["entity_id"]},
                        {"op", row["op"]},
                        {"payload", payload.empty() ? Json::object() : Json::parse(payload)},
                        {"changed_at", row["changed_at"]}});
        ids.push_back(row["id"]);
        marks += marks.empty() ? "?" : ", ?";
    }
    auto inserting = client.call("POST", "/rest/v1/sync_changes?select=id", rows, accessToken,
                                 "return=representation");
    const CloudClient::Reply reply = co_await inserting;
    if (reply.status != 201 && reply.status != 200)
        throw std::runtime_error(CloudClient::messageOf(reply));
    std::int64_t remaining = 0;
    auto deleting = run([&] {
        // Deleting by the ids that were read keeps changes queued while the request was under way.
        // They count in remaining: 250 waiting rows plus 3 new ones leave 153.
        db.exec("DELETE FROM sync_outbox WHERE id IN (" + marks + ")", ids);
        remaining = countPendingOutbox(db);
    });
    co_await deleting;
    co_return UploadResult{int(batch.size()), remaining};
}

QCoro::Task<PullResult> pullChanges(db::Db& db, CloudClient& client, std::string accessToken,
                                    DbRunner run, PullProgress progress) {
    PullResult result;
    std::int64_t pulled = 0;
    std::int64_t known = 0;
    auto reading = run([&] { result.cursor = readSyncMeta(db).lastRev; });
    co_await reading;
    // From the account's first change: what it brings is this device's first copy.
    std::optional<CatchUp> catchUp;
    // One CatchUp serves all pages of this pull, so it must outlive the loop. With a cursor above
    // 0 it stays empty and applyRemoteChanges gets a null pointer.
    if (result.cursor == 0) catchUp.emplace();
    for (;;) {
        // Paging goes by id, not by offset: after a page ending at id 740 the next request asks
        // for id=gt.740, so rows added meanwhile cannot shift the pages.
        auto fetching = client.call(
            "GET",
            "/rest/v1/sync_changes?select=id,device_uuid,entity_table,entity_id,op,payload,"
            "changed_at&id=gt." +
                std::to_string(result.cursor) + "&order=id.asc&limit=" + std::to_string(PULL_PAGE),
            Json(), accessToken,
            // The first page also asks how many there are, for the progress of a long catch-up.
            result.pages == 0 ? QByteArrayLiteral("count=exact") : QByteArray());
        const CloudClient::Reply reply = co_await fetching;
        if (reply.status != 200 || !reply.body.is_array())
            throw std::runtime_error(CloudClient::messageOf(reply));
        if (result.pages == 0) known = reply.total.value_or(0);
        ++result.pages;
        // Reached when nothing is new, or when the changes filled the last page exactly: 500
        // changes take two requests, and pages counts both.
        if (reply.body.empty()) break;
        std::vector<CloudChange> changes;
        for (const Json& row : reply.body) {
            // A row that cannot be read becomes a failure and the rest of the page goes on. The
            // cursor still moves past its id, so one bad row does not hold up later pulls.
            try {
                changes.push_back(changeFromJson(row));
            } catch (const std::exception& e) {
                result.failures.push_back(std::string("malformed change: ") + e.what());
            }
            if (row.contains("id") && row["id"].is_number_integer())
                result.cursor = std::max(result.cursor, row["id"].get<std::int64_t>());
        }
        ApplyReport report;
        const std::int64_t cursor = result.cursor;
        auto applying = run([&] {
            report = applyRemoteChanges(db, changes, cursor, catchUp ? &*catchUp : nullptr);
        });
        co_await applying;
        result.applied += report.applied;
        result.failures.insert(result.failures.end(), report.failures.begin(),
                               report.failures.end());
        result.touched.merge(report.touched);
        pulled += std::int64_t(reply.body.size());
        // The total was taken on the first page, so changes added during the pull can exceed it:
        // with 600 known and 620 pulled, 620 of 620 is reported. An unknown total stays 0.
        if (progress) progress(pulled, known > 0 ? std::max(known, pulled) : 0);
        // A short page is the last one: 1,200 changes come as 500, 500 and 200, without a fourth
        // request.
        if (reply.body.size() < std::size_t(PULL_PAGE)) break;
    }
    // Order numbers are settled once, after the last page, even when no change came in. An
    // exception on an earlier page skips this step.
    auto settling = run([&] {
        for (std::int64_t id : settleOrderNumbers(db)) result.touched.orders.insert(id);
    });
    co_await settling;
    co_return result;
}

namespace {

// Parents before what refers to them: the order a device receiving them applies them in.
const char* const BOOK_TABLES[] = {
    "expense_categories", "products", "production_batches", "orders",         "expenses",
    "inventory_entries",  "draws",    "shared_settings",    "journal_exports", "journal_written"};

}  // namespace

// The query gives one row if any of the tables has a record and none otherwise, so the emptiness
// of the result is the answer.
bool hasLocalBooks(db::Db& db) {
    return !db.select(
                  "SELECT 1 WHERE EXISTS (SELECT 1 FROM products)"
                  " OR EXISTS (SELECT 1 FROM orders) OR EXISTS (SELECT 1 FROM expenses)"
                  " OR EXISTS (SELECT 1 FROM inventory_entries)"
                  " OR EXISTS (SELECT 1 FROM draws)"
                  " OR EXISTS (SELECT 1 FROM expense_categories WHERE is_system = 0)")
                .empty();
}

// Setting updated_at to itself alters no value; the update as such is what queues the row again.
// The outbox must be cleared first, or the fresh entries would go with the old ones. Following
// BOOK_TABLES queues parents first, and uploadBatch keeps that order by sending in id order.
void resendAllBooks(db::Db& db) {
    db.writeTransaction([&] {
        // What waited is part of the rows as they stand: sent again below.
        db.exec("DELETE FROM sync_outbox");
        // A parent's change carries its lines, so the line tables are not touched.
        for (const char* table : BOOK_TABLES)
            db.exec(std::string("UPDATE ") + table + " SET updated_at = updated_at");
        writeSyncMetaKey(db, LAST_REV_KEY, "0");
    });
}

// The apply_gate key is present while the records are deleted, which keeps the deletions from
// being queued for upload. It is set and removed inside the same transaction, so a failure rolls
// it back together with the deletions.
void dropBooksForAccount(db::Db& db) {
    db.writeTransaction([&] {
        db.exec(
            "INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')"
            " ON CONFLICT(key) DO UPDATE SET value = '1'");
        // Rows go before the rows they refer to: order lines before orders, expenses and stock
        // entries before batches and products. Custom categories follow once no expense uses them.
        for (const char* table : {"order_items", "orders", "batch_cost_items", "product_cost_items",
                                  "expenses", "inventory_entries", "production_batches", "products",
                                  "draws", "shared_settings", "journal_exports",
                                  "journal_written"})
            db.exec(std::string("DELETE FROM ") + table);
        db.exec("DELETE FROM expense_categories WHERE is_system = 0");
        db.exec("DELETE FROM sync_meta WHERE key = 'apply_gate'");
        db.exec("DELETE FROM sync_outbox");
        db.exec("DELETE FROM sync_tombstones");
        writeSyncMetaKey(db, LAST_REV_KEY, "0");
    });
}

QCoro::Task<> touchDeviceRecord(db::Db& db, CloudClient& client, std::string accessToken,
                                std::string userId) {
    try {
        const SyncMeta meta = readSyncMeta(db);
        const std::string os = getDefaultDeviceOsLabel();
        // The conflict target is user and device, so repeated calls update one row instead of
        // adding more. The reply is not examined: an error status passes as silently as an
        // exception.
        auto upserting = client.call("POST", "/rest/v1/devices?on_conflict=user_id,device_uuid",
                                     Json::array({{{"user_id", userId},
                                                   {"device_uuid", meta.deviceUuid},
                                                   {"name", meta.deviceName},
                                                   {"platform", os == "PC" ? "other" : os},
                                                   {"last_seen", db.nowIso()}}}),
                                     accessToken, "resolution=merge-duplicates, return=minimal");
        co_await upserting;
    } catch (const std::exception&) {
        // The device list is informative only.
    }
}

}  // namespace korvela::sync
