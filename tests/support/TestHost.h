#pragma once

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogService.h"
#include "Host.h"
#include "Json.h"

namespace korvela::testing {

// A host on a temporary folder, with dialogs answered in advance and a process that
// records exits and restarts instead of ending.
class TestHost {
public:
    explicit TestHost(std::vector<host::Migration> migrations = {});
    ~TestHost();

    host::Host& host() { return *m_host; }
    host::CommandBridge& bridge() { return m_host->bridge(); }
    host::ScriptedDialogs& dialogs() { return *m_dialogs; }
    const host::HostPaths& paths() const { return m_host->paths(); }
    QString root() const { return m_dir.path(); }
    std::string configPath(const QString& name) const;

    int exits = 0;
    int restarts = 0;

private:
    QTemporaryDir m_dir;
    std::shared_ptr<host::ScriptedDialogs> m_dialogs;
    std::unique_ptr<host::Host> m_host;
};

// The text of the host error a call throws, or "(no error)".
std::string errorOf(const std::function<void()>& call);

// Connection string of a database file inside the configuration folder.
inline constexpr char TEST_DB[] = "sqlite:test.db";

}  // namespace korvela::testing

namespace korvela::testing {

// A Timestamp as the schema and the application write it (POSIX regex for gmock).
inline constexpr char TIMESTAMP_PATTERN[] =
    "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z$";

}  // namespace korvela::testing
