#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Sqlite.h"

namespace korvela::host {

// A bounded pool of SQLite connections to one file. Connections are opened on demand;
// a caller that finds none free waits a bounded time.
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    // Hands a connection back to the pool when it goes out of scope.
    class Lease {
    public:
        Lease(std::shared_ptr<ConnectionPool> pool, sqlite3* db)
            : m_pool(std::move(pool)), m_db(db) {}
        Lease(Lease&& other) noexcept : m_pool(std::move(other.m_pool)), m_db(other.m_db) {
            other.m_db = nullptr;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        sqlite3* get() const { return m_db; }

    private:
        std::shared_ptr<ConnectionPool> m_pool;
        sqlite3* m_db;
    };

    // A prepared statement kept with its connection, reset and handed back when it goes out
    // of scope. Only the connection's current holder uses it.
    class CachedStatement {
    public:
        CachedStatement(std::shared_ptr<ConnectionPool> pool, sqlite3_stmt* stmt, bool* busy,
                        sqlite::Statement own);
        CachedStatement(const CachedStatement&) = delete;
        CachedStatement& operator=(const CachedStatement&) = delete;
        ~CachedStatement();
        sqlite3_stmt* get() const { return m_stmt; }

    private:
        std::shared_ptr<ConnectionPool> m_pool;
        sqlite3_stmt* m_stmt;
        bool* m_busy;             // the cache slot's flag, or null for an uncached statement
        sqlite::Statement m_own;  // an uncached statement
    };

    static std::shared_ptr<ConnectionPool> create(std::string path, sqlite3* first,
                                                  int maxConnections,
                                                  std::chrono::milliseconds acquireTimeout);
    ~ConnectionPool();

    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Throws HostError with the reason.
    Lease acquire();
    // Closes idle connections now and leased ones when they come back; acquire fails after.
    void close();
    bool isClosed() const;
    // After close(): waits until every leased connection has come back and been closed.
    // False when some are still out after `timeout`.
    bool waitUntilClosed(std::chrono::milliseconds timeout);
    // The statement for `query` on `db` (a connection of this pool that the caller holds),
    // prepared once per connection. A statement still in use, or one past the cache's size,
    // is prepared afresh.
    CachedStatement statement(sqlite3* db, const std::string& query);
    const std::string& path() const { return m_path; }

private:
    ConnectionPool(std::string path, int maxConnections, std::chrono::milliseconds acquireTimeout);
    void release(sqlite3* db);
    // Finalizes the connection's cached statements, then closes it. Under m_mutex.
    void closeConnection(sqlite3* db);

    struct Slot {
        sqlite::Statement stmt;
        bool busy = false;
        std::uint64_t lastUse = 0;
    };

    const std::string m_path;
    const int m_maxConnections;
    const std::chrono::milliseconds m_acquireTimeout;
    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<sqlite3*> m_idle;
    std::unordered_map<sqlite3*, std::unordered_map<std::string, Slot>> m_statements;
    std::uint64_t m_uses = 0;
    int m_open = 0;
    bool m_closed = false;
};

inline constexpr char POOL_CLOSED_TEXT[] = "attempted to acquire a connection on a closed pool";

}  // namespace korvela::host
