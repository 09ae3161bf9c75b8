#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandBridge.h"
#include "FileScope.h"
#include "HostPaths.h"
#include "Migrations.h"
#include "ProcessService.h"

namespace korvela::host {

class DialogProvider;
class SqlService;

struct HostOptions {
    HostPaths paths;
    // Migration lists by connection string.
    std::map<std::string, std::vector<Migration>> migrations;
    // The application's rules for a stored row, for the rows a restored file brings.
    std::function<std::optional<std::string>(const std::string& table, const Json& row)> rowJudge;
    std::shared_ptr<DialogProvider> dialogs;
    ProcessControl process;
};

// The host's services behind one command bridge. The application layer talks to it only
// through bridge().invoke().
class Host {
public:
    explicit Host(HostOptions options);
    ~Host();

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    CommandBridge& bridge() { return m_bridge; }
    const HostPaths& paths() const { return m_options.paths; }
    FileScope& scope() { return m_scope; }

private:
    HostOptions m_options;
    CommandBridge m_bridge;
    FileScope m_scope;
    std::unique_ptr<SqlService> m_sql;
};

}  // namespace korvela::host
