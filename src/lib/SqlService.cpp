#include "SqlService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommandBridge.h"
#include "ConnectionPool.h"
#include "FileScope.h"
#include "HostError.h"
#include "RegularFile.h"
#include "Sqlite.h"

namespace korvela::host {

namespace {

constexpr int POOL_SIZE = 4;
constexpr std::chrono::seconds ACQUIRE_TIMEOUT{30};

// A missing or null list counts as empty. The result refers into `args` or to the static list, so
// it must not be kept longer than `args`.
const Json& optionalValues(const Json& args, std::string_view command) {
    static const Json empty = Json::array();
    auto it = args.find("values");
    if (it == args.end() || it->is_null()) return empty;
    if (!it->is_array()) throwInvalidArgs(command, "values", "expected a list");
    return *it;
}

// The journal files SQLite may keep beside a database file.
void removeJournalFiles(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// The connection this thread holds inside inTransaction, per pool.
thread_local std::vector<std::pair<const ConnectionPool*, sqlite3*>> t_pinned;

// Null when this thread has no transaction on that pool. The lookup is per pool, so a transaction
// on one database does not capture statements meant for another.
sqlite3* pinnedConnection(const ConnectionPool* pool) {
    for (const auto& [p, conn] : t_pinned)
        if (p == pool) return conn;
    return nullptr;
}

// A pooled connection, or the one this thread holds in a transaction.
class Connection {
public:
    explicit Connection(const std::shared_ptr<ConnectionPool>& pool)
        : m_conn(pinnedConnection(pool.get())) {
        // Inside a transaction a fresh lease would be a different connection: it would not see the
        // uncommitted writes, and its own writes would run into the lock this thread already
        // holds.
        if (!m_conn) {
            m_lease.emplace(pool->acquire());
            m_conn = m_lease->get();
        }
    }
    sqlite3* get() const { return m_conn; }
    bool pinned() const { return !m_lease; }

private:
    // Stays empty for a pinned connection, which therefore remains with the transaction when this
    // object goes away.
    std::optional<ConnectionPool::Lease> m_lease;
    sqlite3* m_conn;
};

// One statement on `db`, a connection of `pool`, prepared once per connection.
void runOne(ConnectionPool& pool, sqlite3* db, const std::string& query, const Json& values,
            Json* rows) {
    const auto stmt = pool.statement(db, query);
    sqlite::bindValues(db, stmt.get(), values);
    sqlite::run(db, stmt.get(), rows);
}

}  // namespace

SqlService::SqlService(std::string configDir,
                       std::map<std::string, std::vector<Migration>> migrations, RowJudge judge)
    : m_configDir(std::move(configDir)),
      m_migrations(std::move(migrations)),
      m_judge(std::move(judge)) {}

SqlService::~SqlService() = default;

// Cuts the scheme off by length without checking it, so the caller must have done that. A relative
// name is placed in the configuration folder and cleaned: with `/c` as that folder, `a/../b.db`
// becomes `/c/b.db`.
std::string SqlService::resolvePath(const std::string& db) const {
    const QString name =
        QString::fromStdString(db.substr(std::char_traits<char>::length(SQLITE_SCHEME)));
    if (QFileInfo(name).isAbsolute()) return QDir::cleanPath(name).toStdString();
    return QDir::cleanPath(QDir(QString::fromStdString(m_configDir)).filePath(name)).toStdString();
}

std::string SqlService::load(const std::string& db) {
    if (!db.starts_with(SQLITE_SCHEME)) throw HostError("invalid connection url: " + db);
    const std::string path = resolvePath(db);
    // Databases live in the application's own folder, nowhere else.
    const QString config = QDir::cleanPath(QString::fromStdString(m_configDir)) + QLatin1Char('/');
    // `config` ends in a slash so that only whole folder names match: for `/data/app/`, the path
    // `/data/app2/b.db` is refused.
    if (!QString::fromStdString(path).startsWith(config))
        throw HostError("database outside the application folder: " + db);
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    if (!QDir().mkpath(folder)) throw HostError("failed to create folder " + folder.toStdString());

    // Held exclusively through opening and migrating, so two loads cannot migrate the same file at
    // once. Other calls wait at their lookup until it is done.
    std::unique_lock lock(m_registryMutex);
    sqlite3* first = sqlite::openConnection(path);
    // The books are the owner's alone; SQLite gives its journal files the same mode.
    restrictToOwner(QString::fromStdString(path));
    try {
        if (auto it = m_migrations.find(db); it != m_migrations.end())
            applyMigrations(first, it->second,
                            QDir(QString::fromStdString(m_configDir))
                                .filePath(QStringLiteral("backups"))
                                .toStdString());
    } catch (...) {
        // No pool holds `first` yet, so a failed migration has to close it here. The registry is
        // still unchanged, and an earlier pool stays in use.
        sqlite3_close(first);
        throw;
    }
    auto pool = ConnectionPool::create(path, first, POOL_SIZE, ACQUIRE_TIMEOUT);
    // Loading the same text again closes the earlier pool and replaces it; calls that already hold
    // the old pool keep it alive through their shared pointer.
    if (auto it = m_registry.find(db); it != m_registry.end()) it->second->close();
    m_registry[db] = std::move(pool);
    // Callers get back the registry key, not the file path.
    return db;
}

// The lock covers only the lookup. The returned shared pointer keeps the pool object alive even if
// a later `load` replaces the entry.
std::shared_ptr<ConnectionPool> SqlService::loadedPool(const std::string& db) const {
    std::shared_lock lock(m_registryMutex);
    auto it = m_registry.find(db);
    if (it == m_registry.end()) return nullptr;
    return it->second;
}

// Returns the number of changed rows and the last inserted row id, in that order.
Json SqlService::execute(const std::string& db, const std::string& query, const Json& values) {
    auto pool = loadedPool(db);
    if (!pool) throw HostError("database " + db + " not loaded");
    const Connection lease(pool);
    // Prepared once per connection: the apply step runs the same few statements thousands
    // of times, and preparing an upsert costs more than running it.
    const auto stmt = pool->statement(lease.get(), query);
    sqlite::bindValues(lease.get(), stmt.get(), values);
    sqlite::run(lease.get(), stmt.get(), nullptr);
    // SQLite keeps the count of the last change on the connection. Without this test, a SELECT run
    // after an UPDATE of 3 rows would report 3 as well.
    const std::int64_t changed =
        sqlite3_stmt_readonly(stmt.get()) ? 0 : sqlite3_changes64(lease.get());
    // The row id belongs to the connection's latest insert, so it has meaning only after an
    // INSERT.
    return Json::array(
        {changed, static_cast<std::int64_t>(sqlite3_last_insert_rowid(lease.get()))});
}

Json SqlService::select(const std::string& db, const std::string& query, const Json& values) {
    auto pool = loadedPool(db);
    if (!pool) throw HostError("database " + db + " not loaded");
    const Connection lease(pool);
    Json rows = Json::array();
    runOne(*pool, lease.get(), query, values, &rows);
    return rows;
}

void SqlService::read(const std::string& db, const std::string& query, const Json& values,
                      const std::function<void(RowCursor&)>& read) {
    auto pool = loadedPool(db);
    if (!pool) throw HostError("database " + db + " not loaded");
    const Connection lease(pool);
    const auto statement = pool->statement(lease.get(), query);
    sqlite::bindValues(lease.get(), statement.get(), values);
    RowCursor cursor(lease.get(), statement.get());
    // The statement and the lease end with this function, so `read` must not keep the cursor or
    // any text view taken from it.
    read(cursor);
}

void SqlService::close(const std::optional<std::string>& db) {
    // Pools are closed under the lock but waited for outside it, since a waiting `load` would
    // otherwise be held up as well. The entries stay in the registry, which is why a shared lock
    // is enough.
    std::vector<std::shared_ptr<ConnectionPool>> closing;
    {
        std::shared_lock lock(m_registryMutex);
        for (auto& [name, pool] : m_registry) {
            if (!db || *db == name) {
                pool->close();
                closing.push_back(pool);
            }
        }
    }
    // The file may be replaced once this returns: wait for connections still in use (a
    // running read) to come back and close. A caller holding one itself waits the bound.
    for (const auto& pool : closing)
        if (!pool->waitUntilClosed(std::chrono::seconds(10)))
            qWarning("db close: connections of %s still open", pool->path().c_str());
}

// Runs the pairs in order and stops at the first failure: if the second of three fails, the first
// is undone and the third is not run. An unloaded database is reported by `inTransaction` before
// the lambda is entered.
void SqlService::runTransaction(const std::string& db, const Json& statements) {
    auto pool = loadedPool(db);
    // Inside a transaction this thread holds, the list is all or nothing within it.
    const bool nested = pool && pinnedConnection(pool.get());
    inTransaction(db, true, [&] {
        sqlite3* conn = pinnedConnection(pool.get());
        if (nested) sqlite::exec(conn, "SAVEPOINT korvela_statements");
        for (const Json& statement : statements) {
            try {
                runOne(*pool, conn, statement[0].get_ref<const std::string&>(), statement[1],
                       nullptr);
            } catch (const HostError& e) {
                // Outside a surrounding transaction there is no savepoint to undo; the exception
                // makes `inTransaction` roll everything back.
                if (nested)
                    sqlite::execQuietly(
                        conn, "ROLLBACK TO korvela_statements; RELEASE korvela_statements");
                throw HostError(std::string("statement failed: ") + e.what());
            }
        }
        if (nested) sqlite::exec(conn, "RELEASE korvela_statements");
    });
}

void SqlService::inTransaction(const std::string& db, bool write,
                               const std::function<void()>& work) {
    auto pool = loadedPool(db);
    if (!pool) throw HostError("database not loaded: " + db);
    if (sqlite3* held = pinnedConnection(pool.get())) {
        if (!write) return work();
        // A nested write is a savepoint: when it fails, its own writes go and the caller
        // may keep what came before it.
        sqlite::exec(held, "SAVEPOINT korvela_nested");
        try {
            work();
        } catch (...) {
            sqlite::execQuietly(held, "ROLLBACK TO korvela_nested; RELEASE korvela_nested");
            throw;
        }
        sqlite::exec(held, "RELEASE korvela_nested");
        return;
    }

    std::optional<ConnectionPool::Lease> lease;
    try {
        lease.emplace(pool->acquire());
    } catch (const HostError& e) {
        throw HostError(std::string("acquire failed: ") + e.what());
    }
    sqlite3* conn = lease->get();
    try {
        sqlite::exec(conn, write ? "BEGIN IMMEDIATE" : "BEGIN");
    } catch (const HostError& e) {
        throw HostError(std::string("begin failed: ") + e.what());
    }
    t_pinned.emplace_back(pool.get(), conn);
    const auto unpin = [&] {
        std::erase_if(t_pinned, [&](const auto& entry) { return entry.second == conn; });
    };
    try {
        work();
    } catch (...) {
        unpin();
        sqlite::execQuietly(conn, "ROLLBACK");
        throw;
    }
    unpin();
    try {
        sqlite::exec(conn, "COMMIT");
    } catch (const HostError& e) {
        sqlite::execQuietly(conn, "ROLLBACK");
        throw HostError(std::string("commit failed: ") + e.what());
    }
    // A read transaction may have gone through the whole file (a full load): its pages stay
    // in the system's cache, not in this process.
    if (!write) sqlite::releaseMappedPages(conn);
}

std::optional<QString> SqlService::inConfigFolder(const std::string& path) const {
    // Folders compared with links resolved; the name itself is kept (a link there is the
    // caller's to refuse).
    const QString base = QDir(QString::fromStdString(m_configDir)).canonicalPath();
    const QFileInfo info(QString::fromStdString(path));
    const QString folder = QDir(info.absolutePath()).canonicalPath();
    // `canonicalPath` is empty for a folder that does not exist, which is refused too. With `/c`
    // as configuration folder, `/c/backups/a.db` passes, while `/c/out/a.db` is refused if `out`
    // is a link to `/tmp`.
    if (base.isEmpty() || folder.isEmpty() ||
        !(folder == base || folder.startsWith(base + QLatin1Char('/'))))
        return std::nullopt;
    return QDir(folder).filePath(info.fileName());
}

void SqlService::backupTo(const std::string& db, const std::string& target) {
    auto pool = loadedPool(db);
    if (!pool) throw HostError("database " + db + " not loaded");
    // A new file inside the configuration folder: the command writes nowhere else.
    const std::optional<QString> inside = inConfigFolder(target);
    if (!inside) throw HostError("backup target outside the application folder: " + target);
    const QFileInfo to(QString::fromStdString(target));
    // `exists` follows links and is false for one that leads nowhere, so links are tested
    // separately.
    if (to.exists() || to.isSymLink()) throw HostError("backup target exists: " + target);
    const std::string path = inside->toStdString();

    const Connection lease(pool);
    // The online backup reads one consistent snapshot through SQLite, so this process's
    // locks on the live file are never disturbed by a second open of it.
    sqlite::copyDatabase(lease.get(), path);
    restrictToOwner(QString::fromStdString(path));
}

Json SqlService::restoreFrom(const std::string& db, const std::string& source,
                             const std::string& keep, const std::vector<std::string>& tables,
                             const std::vector<std::string>& judged,
                             const std::optional<Json>& probes) {
    auto pool = loadedPool(db);
    if (!pool) throw HostError("database " + db + " not loaded");
    const std::optional<QString> inside = inConfigFolder(source);
    if (!inside) throw HostError("restore source outside the application folder: " + source);
    const QString from = *inside;
    const auto refused = [](const char* reason, const std::string& detail = {}) {
        return Json{{"refused", reason}, {"detail", detail}};
    };

    // What is checked is what will be put in place: a private copy, never the source, which
    // could change between a check and a copy.
    const std::string live = resolvePath(db);
    const std::string incoming = live + ".restoring";
    const QString incomingPath = QString::fromStdString(incoming);
    const auto dropIncoming = [&] {
        QFile::remove(incomingPath);
        removeJournalFiles(incomingPath);
    };
    dropIncoming();
    if (copyRegularFile(from, incomingPath) != FileKind::Regular) return refused("missing");
    // A journal beside the file holds its last changes (or an unfinished one to undo): it
    // comes along, and SQLite takes it into the copy.
    for (const char* suffix : {"-wal", "-journal"}) {
        const QString journal = from + QLatin1String(suffix);
        if (!QFileInfo(journal).exists() && !QFileInfo(journal).isSymLink()) continue;
        if (copyRegularFile(journal, incomingPath + QLatin1String(suffix)) != FileKind::Regular) {
            dropIncoming();
            return refused("corrupt", "the journal beside the file cannot be read");
        }
    }
    if (const auto failure = sqlite::takeInJournal(incoming)) {
        dropIncoming();
        return refused("corrupt", *failure);
    }
    int newest = 0;
    const auto migrations = m_migrations.find(db);
    if (migrations != m_migrations.end())
        for (const Migration& m : migrations->second) newest = std::max(newest, m.version);
    const sqlite::BackupCheck check = sqlite::checkBackupFile(incoming, tables, newest);
    if (check.verdict != sqlite::BackupVerdict::Sound) {
        dropIncoming();
        static constexpr const char* REASONS[] = {"", "corrupt", "foreign", "newer"};
        return refused(REASONS[int(check.verdict)], check.detail);
    }
    // Exactly the schema the app's own migrations make: a trigger, view or column of the
    // file's own would change what every later write does.
    if (migrations != m_migrations.end())
        if (const auto mismatch = schemaMismatch(incoming, migrations->second)) {
            dropIncoming();
            return refused("altered", *mismatch);
        }
    // Every row held to the rules the forms keep, as at every other door.
    if (m_judge && !judged.empty()) {
        if (auto failure = sqlite::judgeRows(incoming, judged, m_judge)) {
            dropIncoming();
            Json verdict = refused("record", failure->problem);
            verdict["table"] = failure->table;
            verdict["row"] = failure->row;
            return verdict;
        }
    }
    removeJournalFiles(incomingPath);
    if (probes) {
        // Only a look: the checked copy is read, then dropped.
        Json found = Json::array();
        try {
            found = sqlite::readQueries(incoming, *probes);
        } catch (...) {
            dropIncoming();
            throw;
        }
        dropIncoming();
        return Json{{"sound", true}, {"probes", std::move(found)}};
    }

    try {
        // The books being replaced, kept so that an unwanted restore can be undone.
        if (!keep.empty()) backupTo(db, keep);
        // Everything committed into the file itself, so that the journal files dropped
        // below hold nothing even when the process dies before the rename.
        const Connection lease(pool);
        sqlite::exec(lease.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
        dropIncoming();
        throw;
    }
    close(db);
    // A journal of the replaced file must not be applied to the restored one.
    removeJournalFiles(QString::fromStdString(live));
    if (std::rename(incoming.c_str(), live.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        dropIncoming();
        throw HostError("the restored file could not be put in place: " + reason);
    }
    restrictToOwner(QString::fromStdString(live));
    return Json{{"restored", true}};
}

void SqlService::registerCommands(CommandBridge& bridge) {
    bridge.setTransactionRunner(
        [this](const std::string& db, bool write, const std::function<void()>& work) {
            inTransaction(db, write, work);
        });
    bridge.setRowReader([this](const std::string& db, const std::string& query, const Json& values,
                               const std::function<void(RowCursor&)>& read) {
        this->read(db, query, values, read);
    });
    bridge.registerCommand("plugin:sql|load", [this](const Json& args) -> Json {
        return load(requireString(args, "plugin:sql|load", "db"));
    });
    bridge.registerCommand("plugin:sql|execute", [this](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:sql|execute";
        return execute(requireString(args, cmd, "db"), requireString(args, cmd, "query"),
                       optionalValues(args, cmd));
    });
    bridge.registerCommand("plugin:sql|select", [this](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:sql|select";
        return select(requireString(args, cmd, "db"), requireString(args, cmd, "query"),
                      optionalValues(args, cmd));
    });
    bridge.registerCommand("plugin:sql|close", [this](const Json& args) -> Json {
        auto it = args.find("db");
        if (it == args.end() || it->is_null()) {
            close(std::nullopt);
        } else if (it->is_string()) {
            close(it->get<std::string>());
        } else {
            throwInvalidArgs("plugin:sql|close", "db", "expected a string");
        }
        return true;
    });
    bridge.registerCommand("plugin:sql|restore", [this](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:sql|restore";
        // An optional list of texts.
        const auto texts = [&](const char* key) {
            std::vector<std::string> out;
            if (auto it = args.find(key); it != args.end() && !it->is_null()) {
                if (!it->is_array()) throwInvalidArgs(cmd, key, "expected a list");
                for (const Json& name : *it) {
                    if (!name.is_string()) throwInvalidArgs(cmd, key, "expected texts");
                    out.push_back(name.get<std::string>());
                }
            }
            return out;
        };
        const std::vector<std::string> tables = texts("tables");
        const std::vector<std::string> judged = texts("judged");
        std::string keep;
        if (auto it = args.find("keep"); it != args.end() && !it->is_null()) {
            if (!it->is_string()) throwInvalidArgs(cmd, "keep", "expected a string");
            keep = it->get<std::string>();
        }
        std::optional<Json> probes;
        if (auto it = args.find("probes"); it != args.end() && !it->is_null()) {
            if (!it->is_array()) throwInvalidArgs(cmd, "probes", "expected a list");
            for (const Json& p : *it)
                if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_array())
                    throwInvalidArgs(cmd, "probes", "each probe is a query and its values");
            probes = *it;
        }
        return restoreFrom(requireString(args, cmd, "db"), requireString(args, cmd, "path"), keep,
                           tables, judged, probes);
    });
    bridge.registerCommand("plugin:sql|backup", [this](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:sql|backup";
        backupTo(requireString(args, cmd, "db"), requireString(args, cmd, "path"));
        return nullptr;
    });
    bridge.registerCommand("run_transaction", [this](const Json& args) -> Json {
        constexpr std::string_view cmd = "run_transaction";
        const std::string& db = requireString(args, cmd, "db");
        const Json& statements = requireArray(args, cmd, "statements");
        for (const Json& s : statements) {
            if (!s.is_array() || s.size() != 2 || !s[0].is_string() || !s[1].is_array())
                throwInvalidArgs(
                    cmd, "statements",
                    "each statement must be a pair of a query text and a list of values");
        }
        runTransaction(db, statements);
        return nullptr;
    });
}

}  // namespace korvela::host
