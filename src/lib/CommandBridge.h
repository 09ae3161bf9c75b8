#pragma once

#include <functional>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "Json.h"
#include "RowCursor.h"

namespace korvela::host {

using CommandHandler = std::function<Json(const Json& args)>;
// Runs `work` on the calling thread inside one transaction of database `db` (a write
// transaction when `write`); every SQL command the thread sends meanwhile joins it.
using TransactionRunner =
    std::function<void(const std::string& db, bool write, const std::function<void()>& work)>;

// The one way from the application layer into the host: a command identifier and a JSON
// object of named arguments in, a JSON result out. Failures throw HostError. Safe to call
// from any thread.
class CommandBridge {
public:
    CommandBridge();

    void registerCommand(std::string id, CommandHandler handler);
    bool isRegistered(std::string_view id) const;
    // The handler behind a command, so that it can be wrapped (tests count calls with it).
    CommandHandler handler(std::string_view id) const;

    Json invoke(std::string_view id, const Json& args = Json::object()) const;

    // Not a JSON command, since it takes code: the SQL service offers it to the application
    // for reads of one consistent snapshot and for writes that read what they depend on.
    void setTransactionRunner(TransactionRunner runner);
    void inTransaction(const std::string& db, bool write, const std::function<void()>& work) const;
    // Likewise the application's own reads: rows straight into records, no JSON between.
    void setRowReader(RowReader reader);
    void read(const std::string& db, const std::string& query, const Json& values,
              const std::function<void(RowCursor&)>& read) const;

private:
    mutable std::shared_mutex m_mutex;
    std::map<std::string, CommandHandler, std::less<>> m_handlers;
    std::set<std::string, std::less<>> m_permitted;
    TransactionRunner m_transactions;
    RowReader m_reader;
};

// The commands the window is granted; fixed at build time.
const std::set<std::string, std::less<>>& windowPermissions();

// Argument helpers that fail with the bridge's argument error.
[[noreturn]] void throwInvalidArgs(std::string_view command, std::string_view key,
                                   std::string_view reason);
const std::string& requireString(const Json& args, std::string_view command, const char* key);
const Json& requireArray(const Json& args, std::string_view command, const char* key);
bool optionalBool(const Json& args, std::string_view command, const char* key, bool fallback);

}  // namespace korvela::host
