#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Clock.h"
#include "Json.h"
#include "Records.h"
#include "SqlDatabase.h"

namespace korvela::host {
class CommandBridge;
class RowCursor;
}  // namespace korvela::host

namespace korvela::db {

// A statement with `?` placeholders and its values.
struct SqlStatement {
    std::string sql;
    Json params = Json::array();
};

// The loaded database: single statements and, inside the host, atomic statement lists.
class DbHandle {
public:
    DbHandle(host::CommandBridge& bridge, host::SqlDatabase database)
        : m_bridge(bridge), m_database(std::move(database)) {}

    Json select(const std::string& sql, const Json& params = Json::array()) const;
    host::ExecuteResult execute(const std::string& sql, const Json& params = Json::array()) const;
    void close() const;
    void backupTo(const std::string& path) const;
    // The host's restore: the verdict as the host gives it (see SqlService::restoreFrom).
    // `judged`: the tables whose rows the record gate judges before anything is replaced.
    // With `probes` (a list of [query, values]), only the checks and a look at the file.
    Json restoreFrom(const std::string& source, const std::string& keep,
                     const std::vector<std::string>& tables,
                     const std::vector<std::string>& judged = {},
                     const Json& probes = Json()) const;
    void runTransaction(const std::vector<SqlStatement>& statements) const;
    void inTransaction(bool write, const std::function<void()>& work) const;
    void read(const std::string& sql, const Json& params,
              const std::function<void(host::RowCursor&)>& read) const;

private:
    host::CommandBridge& m_bridge;
    host::SqlDatabase m_database;
};

// The application's one way into the database. It holds the handle of the process: the
// first caller loads (and so migrates) the database, concurrent first callers share that
// load, and a failed load is remembered until resetDbConnection().
class Db {
public:
    explicit Db(host::CommandBridge& bridge, const domain::Clock& clock = domain::systemClock());

    std::shared_ptr<const DbHandle> getDb();
    Json select(const std::string& sql, const Json& params = Json::array());
    host::ExecuteResult exec(const std::string& sql, const Json& params = Json::array());
    // A consistent copy of the database, written by the host to the new file `path` inside
    // the application folder; the live file is never opened outside SQLite.
    void backupTo(const std::string& path);
    // The rows of `sql` through a cursor, for reads straight into records.
    void read(const std::string& sql, const Json& params,
              const std::function<void(host::RowCursor&)>& read);
    // Test seam: the record reads take the select command's JSON rows instead of the
    // cursor, so that both paths can be compared.
    void setJsonRows(bool on) { m_jsonRows = on; }
    bool jsonRows() const { return m_jsonRows; }
    // All or nothing. Callers make their ids beforehand; nothing is returned.
    void execInTransaction(const std::vector<SqlStatement>& statements);
    void resetDbConnection();

    // Runs `work` on this thread inside one read transaction: every read in it sees the
    // same snapshot, even while another connection writes.
    template <typename F>
    auto readTransaction(F&& work) -> decltype(work()) {
        return transaction(false, std::forward<F>(work));
    }
    // Runs `work` inside one write transaction: what it reads cannot change before its
    // writes commit, and a failure anywhere leaves nothing. Writes in it join it; a nested
    // writeTransaction is a savepoint, undone alone when it throws.
    template <typename F>
    auto writeTransaction(F&& work) -> decltype(work()) {
        return transaction(true, std::forward<F>(work));
    }

    std::string getDbFilePath() const;
    std::string getAppDataDir() const;

    const domain::Clock& clock() const { return m_clock; }
    std::string nowIso() const;
    RecordId newRecordId() const;

private:
    template <typename F>
    auto transaction(bool write, F&& work) -> decltype(work()) {
        using R = decltype(work());
        if constexpr (std::is_void_v<R>) {
            getDb()->inTransaction(write, [&] { work(); });
        } else {
            std::optional<R> result;
            getDb()->inTransaction(write, [&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    host::CommandBridge& m_bridge;
    const domain::Clock& m_clock;
    std::mutex m_mutex;
    std::shared_future<std::shared_ptr<const DbHandle>> m_slot;
    bool m_jsonRows = false;
};

// 2024-01-01T00:00:00.000Z in milliseconds since the Unix epoch.
inline constexpr std::int64_t RECORD_ID_EPOCH_MS = 1704067200000;
inline constexpr std::int64_t RECORD_ID_MULTIPLIER = 4096;

RecordId newRecordId(const domain::Clock& clock);
// ISO 8601 UTC with milliseconds and "Z": 2026-12-14T05:04:44.123Z
std::string nowIso(const domain::Clock& clock);
std::string isoTimestamp(domain::TimePoint at);
// Milliseconds since the Unix epoch of a Timestamp (or the schema's "YYYY-MM-DD HH:MM:SS"
// form); 0 for anything that is not a date.
std::int64_t parseTimestampMs(const Json& value,
                              const domain::Clock& clock = domain::systemClock());
std::string newUuid();

}  // namespace korvela::db
