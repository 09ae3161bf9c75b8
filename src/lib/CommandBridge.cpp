/*
 * Dispatches named commands to registered handlers and hands transactions and row reads to two
 * callbacks installed from outside. One shared mutex guards the handler table and both callbacks:
 * the setters lock it exclusively, while a call copies its callable under a shared lock and runs
 * it unlocked. A command must be both registered and in the fixed permission set to be invoked.
 * The free functions at file level check single arguments for handlers, and their failures have
 * the same form as those invoke raises.
 */
#include "CommandBridge.h"

#include <mutex>

#include "HostError.h"

namespace korvela::host {

// Identifiers are matched whole, without wildcards, so a new command must be added here as well as
// registered, or invoke answers "not allowed".
const std::set<std::string, std::less<>>& windowPermissions() {
    static const std::set<std::string, std::less<>> permitted = {
        // paths and resources
        "plugin:path|join",
        "plugin:path|resolve_directory",
        // dialogs
        "plugin:dialog|open",
        "plugin:dialog|save",
        "plugin:dialog|message",
        "plugin:dialog|choose",
        // files
        "plugin:fs|exists",
        "plugin:fs|mkdir",
        "plugin:fs|read_dir",
        "plugin:fs|read_file",
        "plugin:fs|read_text_file",
        "plugin:fs|read_text_file_lines",
        "plugin:fs|read_text_file_lines_next",
        "plugin:fs|write_file",
        "plugin:fs|copy_file",
        "plugin:fs|import_picture",
        "plugin:fs|remove",
        "plugin:fs|stat",
        // process
        "plugin:process|exit",
        "plugin:process|restart",
        // SQL
        "plugin:sql|load",
        "plugin:sql|select",
        "plugin:sql|execute",
        "plugin:sql|close",
        "plugin:sql|backup",
        "plugin:sql|restore",
        // the application's own command
        "run_transaction",
    };
    return permitted;
}

CommandBridge::CommandBridge() : m_permitted(windowPermissions()) {}

void CommandBridge::registerCommand(std::string id, CommandHandler handler) {
    std::unique_lock lock(m_mutex);
    // Registering an identifier again replaces its handler; a call already under way finishes on
    // the copy it took.
    m_handlers[std::move(id)] = std::move(handler);
}

// Ignores permissions: true here does not mean invoke will accept the command.
bool CommandBridge::isRegistered(std::string_view id) const {
    std::shared_lock lock(m_mutex);
    return m_handlers.find(id) != m_handlers.end();
}

// Gives an empty function for an unknown identifier, so test the result before calling it. Calling
// it directly skips invoke's permission and argument checks.
CommandHandler CommandBridge::handler(std::string_view id) const {
    std::shared_lock lock(m_mutex);
    auto it = m_handlers.find(id);
    return it == m_handlers.end() ? CommandHandler{} : it->second;
}

Json CommandBridge::invoke(std::string_view id, const Json& args) const {
    CommandHandler handler;
    {
        // The lock ends with this block, before the handler runs, so a handler may itself call the
        // bridge, even to register a command, without deadlock.
        std::shared_lock lock(m_mutex);
        auto it = m_handlers.find(id);
        if (it == m_handlers.end()) throw HostError("command " + std::string(id) + " not found");
        if (!m_permitted.contains(id))
            throw HostError("command " + std::string(id) + " not allowed");
        handler = it->second;
    }
    // Handlers look arguments up by key, which needs an object; an array or null stops here.
    if (!args.is_object()) throwInvalidArgs(id, "args", "expected a JSON object");
    try {
        return handler(args);
    } catch (const nlohmann::json::exception& e) {
        // A value of the wrong JSON type deep inside the arguments.
        throwInvalidArgs(id, "args", e.what());
    }
}

void throwInvalidArgs(std::string_view command, std::string_view key, std::string_view reason) {
    throw HostError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason));
}

// The reference points into `args`, which must outlive it. An explicit null counts as a wrong
// type, while an empty string passes.
const std::string& requireString(const Json& args, std::string_view command, const char* key) {
    auto it = args.find(key);
    if (it == args.end()) throwInvalidArgs(command, key, "command needs a string");
    if (!it->is_string()) throwInvalidArgs(command, key, "expected a string");
    return it->get_ref<const std::string&>();
}

// Only the list itself is checked, not its elements; the result refers into `args`.
const Json& requireArray(const Json& args, std::string_view command, const char* key) {
    auto it = args.find(key);
    if (it == args.end()) throwInvalidArgs(command, key, "command needs a list");
    if (!it->is_array()) throwInvalidArgs(command, key, "expected a list");
    return *it;
}

// Null means the same as absent. Nothing is converted: 0 or "true" throws.
bool optionalBool(const Json& args, std::string_view command, const char* key, bool fallback) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throwInvalidArgs(command, key, "expected a boolean");
    return it->get<bool>();
}

void CommandBridge::setTransactionRunner(TransactionRunner runner) {
    std::unique_lock lock(m_mutex);
    m_transactions = std::move(runner);
}

void CommandBridge::inTransaction(const std::string& db, bool write,
                                  const std::function<void()>& work) const {
    TransactionRunner runner;
    {
        std::shared_lock lock(m_mutex);
        // Copied so that no lock is held while `work` runs: `work` may invoke commands, and
        // locking a shared_mutex twice on one thread is undefined.
        runner = m_transactions;
    }
    if (!runner) throw HostError("transactions are not available");
    runner(db, write, work);
}

void CommandBridge::setRowReader(RowReader reader) {
    std::unique_lock lock(m_mutex);
    m_reader = std::move(reader);
}

void CommandBridge::read(const std::string& db, const std::string& query, const Json& values,
                         const std::function<void(RowCursor&)>& read) const {
    RowReader reader;
    {
        std::shared_lock lock(m_mutex);
        reader = m_reader;
    }
    if (!reader) throw HostError("reads are not available");
    reader(db, query, values, read);
}

}  // namespace korvela::host
