/*
 * Shares a limited number of SQLite connections to one database file and keeps prepared statements
 * for reuse on each of them. acquire() hands out a lease on an idle connection, opens a new one
 * while below the limit, or waits; the lease's destructor gives it back through release().
 * statement() then serves queries on a leased connection. One mutex guards the idle list, the open
 * count, the closed flag and the statement slots, and one condition variable announces changes.
 * After close(), idle connections are gone at once and leased ones are closed as they return,
 * which waitUntilClosed() can await.
 */
#include "ConnectionPool.h"

#include "HostError.h"
#include "Sqlite.h"

namespace korvela::host {

namespace {
// Counted per connection, because a prepared statement belongs to the connection it was prepared
// on.
constexpr std::size_t STATEMENTS_PER_CONNECTION = 64;
}  // namespace

ConnectionPool::Lease::~Lease() {
    if (m_pool && m_db) m_pool->release(m_db);
}

ConnectionPool::ConnectionPool(std::string path, int maxConnections,
                               std::chrono::milliseconds acquireTimeout)
    : m_path(std::move(path)), m_maxConnections(maxConnections), m_acquireTimeout(acquireTimeout) {}

// Takes over an already open connection, if given, and counts it against the limit. The pool must
// be owned by a shared_ptr, since leases and statements call shared_from_this().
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
    for (sqlite3* db : m_idle) closeConnection(db);
}

// Cached statements go first: sqlite3_close() refuses to close a connection that still has
// unfinalized statements. A CachedStatement must therefore not outlive the lease of its
// connection.
void ConnectionPool::closeConnection(sqlite3* db) {
    m_statements.erase(db);
    sqlite3_close(db);
}

ConnectionPool::CachedStatement::CachedStatement(std::shared_ptr<ConnectionPool> pool,
                                                 sqlite3_stmt* stmt, bool* busy,
                                                 sqlite::Statement own)
    : m_pool(std::move(pool)), m_stmt(stmt), m_busy(busy), m_own(std::move(own)) {}

ConnectionPool::CachedStatement::~CachedStatement() {
    // A null `m_busy` marks a private statement, which `m_own` disposes of. A cached one is reset
    // before its flag is cleared, so nobody can pick it up half-used.
    if (!m_busy) return;
    // Reset releases the statement's read of the database; the bindings go with it.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    std::lock_guard lock(m_pool->m_mutex);
    *m_busy = false;
}

// There are three outcomes: an idle cached statement, a newly cached one, or a private one. The
// private one serves a query whose cached statement is still in use, such as a nested run of the
// same text, and a cache whose 64 slots are all busy.
ConnectionPool::CachedStatement ConnectionPool::statement(sqlite3* db, const std::string& query) {
    {
        std::lock_guard lock(m_mutex);
        auto& slots = m_statements[db];
        if (auto it = slots.find(query); it != slots.end()) {
            if (!it->second.busy) {
                it->second.busy = true;
                it->second.lastUse = ++m_uses;
                return {shared_from_this(), it->second.stmt.get(), &it->second.busy, nullptr};
            }
        } else {
            // Full: the least recently used idle statement makes room, so that one-off
            // queries (lists of ids) do not keep the frequent ones out for good.
            if (slots.size() >= STATEMENTS_PER_CONNECTION) {
                auto oldest = slots.end();
                // Busy slots are skipped because a CachedStatement still points into them. With
                // last uses 3 (busy), 5 and 9, the slot with 5 is dropped.
                for (auto at = slots.begin(); at != slots.end(); ++at)
                    if (!at->second.busy &&
                        (oldest == slots.end() || at->second.lastUse < oldest->second.lastUse))
                        oldest = at;
                if (oldest != slots.end()) slots.erase(oldest);
            }
            if (slots.size() < STATEMENTS_PER_CONNECTION) {
                // Prepared under the lock: preparing outside would race a second insert of
                // the same query, and preparing is quick next to running.
                sqlite::Statement prepared = sqlite::prepare(db, query, true);
                // The slot is created only after preparing succeeded, so a query with a syntax
                // error leaves no empty entry behind.
                Slot& slot = slots[query];
                slot.stmt = std::move(prepared);
                slot.busy = true;
                slot.lastUse = ++m_uses;
                return {shared_from_this(), slot.stmt.get(), &slot.busy, nullptr};
            }
        }
    }
    sqlite::Statement own = sqlite::prepare(db, query);
    sqlite3_stmt* raw = own.get();
    return {shared_from_this(), raw, nullptr, std::move(own)};
}

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_lock lock(m_mutex);
    // Fixed once, so repeated wake-ups without a free connection do not extend the total wait.
    const auto deadline = std::chrono::steady_clock::now() + m_acquireTimeout;
    while (true) {
        if (m_closed) throw HostError(POOL_CLOSED_TEXT);
        if (!m_idle.empty()) {
            sqlite3* db = m_idle.back();
            m_idle.pop_back();
            return Lease(shared_from_this(), db);
        }
        if (m_open < m_maxConnections) {
            // The place is reserved before unlocking, so that parallel callers cannot exceed the
            // limit while the file is being opened.
            ++m_open;
            lock.unlock();
            try {
                return Lease(shared_from_this(), sqlite::openConnection(m_path));
            } catch (...) {
                lock.lock();
                // A failed open gives its place back and wakes a waiter, who may try in turn.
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
        // Errors are swallowed because this runs from the lease's destructor, where an escaping
        // exception would end the program.
        try {
            sqlite::exec(db, "ROLLBACK");
        } catch (const HostError&) {
        }
    }
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        closeConnection(db);
        --m_open;
        m_available.notify_all();
    } else {
        m_idle.push_back(db);
    }
    m_available.notify_one();
}

void ConnectionPool::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (sqlite3* db : m_idle) closeConnection(db);
    // Leased connections stay counted: with 5 open and 3 idle, 2 remain, and each release() takes
    // one off until zero.
    m_open -= static_cast<int>(m_idle.size());
    m_idle.clear();
    m_available.notify_all();
}

bool ConnectionPool::waitUntilClosed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Returns false on timeout, also when close() was never called, even if no connection is open.
    return m_available.wait_for(lock, timeout, [this] { return m_closed && m_open == 0; });
}

bool ConnectionPool::isClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}  // namespace korvela::host
