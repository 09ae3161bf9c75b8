#include "ConnectionPool.h"

#include "HostError.h"
#include "Sqlite.h"

namespace korvela::host {

ConnectionPool::Lease::~Lease() {
    if (m_pool && m_db) m_pool->release(m_db);
}

ConnectionPool::ConnectionPool(std::string path, int maxConnections,
                               std::chrono::milliseconds acquireTimeout)
    : m_path(std::move(path)), m_maxConnections(maxConnections), m_acquireTimeout(acquireTimeout) {}

std::shared_ptr<ConnectionPool> ConnectionPool::create(std::string path, sqlite3* first,
                                                       int maxConnections,
                                                       std::chrono::milliseconds acquireTimeout) {
    std::shared_ptr<ConnectionPool> pool(
        new ConnectionPool(std::move(path), maxConnections, acquireTimeout));
    if (first) {
        pool->m_idle.push_back(first);
        pool->m_open = 1;
    }
    return pool;
}

ConnectionPool::~ConnectionPool() {
    for (sqlite3* db : m_idle) sqlite3_close(db);
}

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + m_acquireTimeout;
    while (true) {
        if (m_closed) throw HostError(POOL_CLOSED_TEXT);
        if (!m_idle.empty()) {
            sqlite3* db = m_idle.back();
            m_idle.pop_back();
            return Lease(shared_from_this(), db);
        }
        if (m_open < m_maxConnections) {
            ++m_open;
            lock.unlock();
            try {
                return Lease(shared_from_this(), sqlite::openConnection(m_path));
            } catch (...) {
                lock.lock();
                --m_open;
                m_available.notify_one();
                throw;
            }
        }
        if (m_available.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty() &&
            !m_closed) {
            throw HostError("pool timed out while waiting for an open connection");
        }
    }
}

void ConnectionPool::release(sqlite3* db) {
    // Nothing left open leaks into the next caller's statements.
    if (!sqlite3_get_autocommit(db)) {
        try {
            sqlite::exec(db, "ROLLBACK");
        } catch (const HostError&) {
        }
    }
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        sqlite3_close(db);
        --m_open;
    } else {
        m_idle.push_back(db);
    }
    m_available.notify_one();
}

void ConnectionPool::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (sqlite3* db : m_idle) sqlite3_close(db);
    m_open -= static_cast<int>(m_idle.size());
    m_idle.clear();
    m_available.notify_all();
}

bool ConnectionPool::isClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}  // namespace korvela::host
