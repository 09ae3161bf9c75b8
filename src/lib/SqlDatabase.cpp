/*
 * Turns typed calls into SQL commands on the bridge and unpacks their JSON replies. `load` has to
 * come first, because `execute` and `select` name the database by the string it keeps in `m_path`.
 */
#include "SqlDatabase.h"

#include "CommandBridge.h"

namespace korvela::host {

std::string SqlDatabase::load(const std::string& connection) {
    m_path = m_bridge.invoke("plugin:sql|load", {{"db", connection}}).get<std::string>();
    return m_path;
}

ExecuteResult SqlDatabase::execute(const std::string& query, const Json& values) const {
    const Json result = m_bridge.invoke(
        "plugin:sql|execute",
        {{"db", m_path}, {"query", query}, {"values", values.is_null() ? Json::array() : values}});
    ExecuteResult out;
    // The reply is a pair, changed rows first and row id second. Anything of another shape leaves
    // both fields at 0.
    if (result.is_array() && result.size() == 2) {
        if (result[0].is_number()) out.rowsAffected = result[0].get<std::int64_t>();
        if (result[1].is_number()) out.lastInsertId = result[1].get<std::int64_t>();
    }
    return out;
}

Json SqlDatabase::select(const std::string& query, const Json& values) const {
    return m_bridge.invoke(
        "plugin:sql|select",
        {{"db", m_path}, {"query", query}, {"values", values.is_null() ? Json::array() : values}});
}

bool SqlDatabase::close(const std::optional<std::string>& db) const {
    Json args = Json::object();
    // Leaving `db` out is what asks for all databases to be closed.
    if (db) args["db"] = *db;
    return m_bridge.invoke("plugin:sql|close", args).get<bool>();
}

}  // namespace korvela::host
