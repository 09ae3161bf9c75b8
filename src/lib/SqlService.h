#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Json.h"
#include "Migrations.h"
#include "RowCursor.h"

namespace korvela::host {

class CommandBridge;
class ConnectionPool;

// The application's rules for a stored row (table, row as column → value): why it may not
// be stored, or nothing. A restore holds every row of the file to them.
using RowJudge =
    std::function<std::optional<std::string>(const std::string& table, const Json& row)>;

// The SQL service: a registry of loaded databases (connection string → connection pool),
// the migration lists registered per connection string, and the five SQL commands.
class SqlService {
public:
    SqlService(std::string configDir, std::map<std::string, std::vector<Migration>> migrations,
               RowJudge judge = {});
    ~SqlService();

    SqlService(const SqlService&) = delete;
    SqlService& operator=(const SqlService&) = delete;

    // "plugin:sql|load|execute|select|close" and run_transaction.
    void registerCommands(CommandBridge& bridge);

    std::string load(const std::string& db);
    // [rows affected, last insert row id]
    Json execute(const std::string& db, const std::string& query, const Json& values);
    Json select(const std::string& db, const std::string& query, const Json& values);
    void close(const std::optional<std::string>& db);
    void runTransaction(const std::string& db, const Json& statements);
    // A consistent copy of `db` written to the new file `target` inside the configuration
    // folder by SQLite's online backup; the live file is never opened outside SQLite.
    void backupTo(const std::string& db, const std::string& target);
    // Puts a copy of the database file `source` (inside the configuration folder) in place
    // of `db`'s file, when the copy is a sound database with every table of `tables` and
    // no newer schema; first backs the live books up to the new file `keep` unless empty.
    // Returns {"restored": true}, or {"refused": "missing|corrupt|foreign|newer", "detail"}
    // with the live file untouched. After a restore the database is closed; the next load
    // opens the restored file.
    // `judged`: the tables whose rows the judge holds to its rules, where the file has them.
    // With `probes` (pairs of a query and its values), nothing is replaced: the checks run,
    // then each query reads the checked copy, and the verdict carries their rows ("probes"),
    // null for a query on a table the file does not have.
    Json restoreFrom(const std::string& db, const std::string& source, const std::string& keep,
                     const std::vector<std::string>& tables,
                     const std::vector<std::string>& judged = {},
                     const std::optional<Json>& probes = std::nullopt);
    // The typed read beside select: the rows go to `read` through a cursor, with the
    // statement prepared once per connection.
    void read(const std::string& db, const std::string& query, const Json& values,
              const std::function<void(RowCursor&)>& read);
    // Runs `work` on this thread inside one transaction (BEGIN IMMEDIATE for a write, a read
    // transaction on one snapshot otherwise); the commands this thread sends meanwhile use
    // that connection. Commits when `work` returns, rolls back when it throws. A nested call
    // joins the open transaction; a nested write runs in a savepoint, undone when it throws.
    void inTransaction(const std::string& db, bool write, const std::function<void()>& work);

    // The file a connection string names: relative names live in the configuration folder.
    std::string resolvePath(const std::string& db) const;
    // `path` with its folder resolved, when that folder is the configuration folder or below.
    std::optional<QString> inConfigFolder(const std::string& path) const;

private:
    std::shared_ptr<ConnectionPool> loadedPool(const std::string& db) const;

    const std::string m_configDir;
    const std::map<std::string, std::vector<Migration>> m_migrations;
    const RowJudge m_judge;
    mutable std::shared_mutex m_registryMutex;
    std::map<std::string, std::shared_ptr<ConnectionPool>> m_registry;
};

inline constexpr char SQLITE_SCHEME[] = "sqlite:";

}  // namespace korvela::host
