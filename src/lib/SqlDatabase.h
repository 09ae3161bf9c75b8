#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Json.h"

namespace korvela::host {

class CommandBridge;

struct ExecuteResult {
    std::int64_t lastInsertId = 0;
    std::int64_t rowsAffected = 0;
};

// The application's handle over the SQL commands.
class SqlDatabase {
public:
    explicit SqlDatabase(CommandBridge& bridge) : m_bridge(bridge) {}

    // Loads (creating and migrating) the database and keeps its connection string.
    std::string load(const std::string& connection);
    ExecuteResult execute(const std::string& query, const Json& values = Json::array()) const;
    Json select(const std::string& query, const Json& values = Json::array()) const;
    // Closes the named database, or every loaded one when none is named.
    bool close(const std::optional<std::string>& db = std::nullopt) const;

    const std::string& path() const { return m_path; }

private:
    CommandBridge& m_bridge;
    std::string m_path;
};

}  // namespace korvela::host
