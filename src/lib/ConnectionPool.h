#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    const std::string& path() const { return m_path; }

private:
    ConnectionPool(std::string path, int maxConnections, std::chrono::milliseconds acquireTimeout);
    void release(sqlite3* db);

    const std::string m_path;
    const int m_maxConnections;
    const std::chrono::milliseconds m_acquireTimeout;
    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<sqlite3*> m_idle;
    int m_open = 0;
    bool m_closed = false;
};

inline constexpr char POOL_CLOSED_TEXT[] = "attempted to acquire a connection on a closed pool";

}  // namespace korvela::host
