/*
 * Turns the query string and JSON body of a REST request into one SQL statement with bound
 * parameters; nothing is run here. restTable finds the served table, then selectStatement or
 * insertStatement builds the text. SQL cannot bind table and column names as parameters, so each
 * requested column is checked against a fixed list before it is quoted into the text, while values
 * travel in params. Both statements put their JSON in a column called body.
 */
#include "Rest.h"

#include <algorithm>
#include <map>
#include <set>

namespace korvela::cloud {

namespace {

// Each types list runs parallel to its columns list, and typeOf pairs them by position: platform
// is fourth in both lists of devices, hence text. A column added to one list needs its type at the
// same place in the other.
const std::vector<RestTable> TABLES = {
    {"sync_changes",
     {"id", "user_id", "change_uuid", "device_uuid", "entity_table", "entity_id", "op", "payload",
      "changed_at", "created_at"},
     {"bigint", "uuid", "text", "text", "text", "text", "text", "jsonb", "text", "timestamptz"}},
    {"devices",
     {"user_id", "device_uuid", "name", "platform", "last_seen"},
     {"uuid", "text", "text", "text", "timestamptz"}},
};

// Quotes inside the name are not doubled, so only names from TABLES or ones that passed hasColumn
// may come here.
std::string quoted(const std::string& column) {
    return "\"" + column + "\"";
}

std::vector<std::string> columnList(const RestTable& table, const QString& text) {
    std::vector<std::string> columns;
    if (text.isEmpty() || text == QLatin1String("*")) return table.columns;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::string column = part.trimmed().toStdString();
        if (!table.hasColumn(column))
            throw RestRequestError("column " + table.name + "." + column + " does not exist");
        columns.push_back(column);
    }
    return columns;
}

std::string joined(const std::vector<std::string>& columns, const std::string& prefix = {}) {
    std::string out;
    for (const std::string& c : columns) out += (out.empty() ? "" : ", ") + prefix + quoted(c);
    return out;
}

}  // namespace

bool RestTable::hasColumn(const std::string& column) const {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// The column has to exist: an unknown one gives an index equal to types.size(), past the end.
// selectStatement checks hasColumn before it calls this.
const std::string& RestTable::typeOf(const std::string& column) const {
    const auto at = std::find(columns.begin(), columns.end(), column) - columns.begin();
    return types[static_cast<std::size_t>(at)];
}

const RestTable* restTable(const std::string& name) {
    for (const RestTable& t : TABLES)
        if (t.name == name) return &t;
    return nullptr;
}

RestStatement selectStatement(const RestTable& table, const QUrlQuery& query, bool count) {
    RestStatement s;
    const auto columns =
        columnList(table, query.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded));
    std::string where;
    std::string order;
    std::string limit;
    static const std::map<QString, const char*> operators = {
        {QStringLiteral("eq"), "="}, {QStringLiteral("neq"), "<>"},
        {QStringLiteral("gt"), ">"}, {QStringLiteral("gte"), ">="},
        {QStringLiteral("lt"), "<"}, {QStringLiteral("lte"), "<="}};
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("select")) continue;
        if (key == QLatin1String("order")) {
            const QStringList parts = value.split(QLatin1Char('.'));
            if (!table.hasColumn(parts[0].toStdString()) ||
                (parts.size() > 1 && parts[1] != QLatin1String("asc") &&
                 parts[1] != QLatin1String("desc")))
                throw RestRequestError("invalid order " + value.toStdString());
            order = " ORDER BY " + quoted(parts[0].toStdString()) +
                    (parts.size() > 1 && parts[1] == QLatin1String("desc") ? " DESC" : " ASC");
            continue;
        }
        if (key == QLatin1String("limit")) {
            bool ok = false;
            const int n = value.toInt(&ok);
            if (!ok || n < 0) throw RestRequestError("invalid limit " + value.toStdString());
            limit = " LIMIT " + std::to_string(n);
            continue;
        }
        // What is left is a filter, split at the first dot only, so the value may hold more dots.
        // For id=gt.41 this appends "id" > $1::bigint and the parameter 41; the next filter takes
        // $2 and is joined with AND.
        const std::string column = key.toStdString();
        const int dot = value.indexOf(QLatin1Char('.'));
        const auto op = operators.find(value.left(dot));
        if (!table.hasColumn(column) || dot < 0 || op == operators.end())
            throw RestRequestError("invalid filter " + column + "=" + value.toStdString());
        s.params.push_back(value.mid(dot + 1).toStdString());
        where += (where.empty() ? " WHERE " : " AND ") + quoted(column) + " " + op->second + " $" +
                 std::to_string(s.params.size()) + "::" + table.typeOf(column);
    }
    // The count subquery reuses this text with the same $ numbers, so one set of parameters serves
    // both.
    const std::string from = " FROM public." + quoted(table.name) + where;
    s.sql = "SELECT coalesce(json_agg(r), '[]'::json)::text AS body, count(*) AS n" +
            (count ? ", (SELECT count(*)" + from + ") AS total" : std::string()) +
            " FROM (SELECT " + joined(columns) + from + order + limit + ") r";
    return s;
}

RestStatement insertStatement(const RestTable& table, const Json& rows, const std::string& rawRows,
                              const QUrlQuery& query, bool merge, bool returnRows) {
    const Json list = rows.is_array() ? rows : Json::array({rows});
    // The union of the keys of all rows. A row lacking a key that another row has gets NULL there,
    // not the column's default, because the INSERT names the column and the record is filled from
    // a NULL base.
    std::set<std::string> keys;
    for (const Json& row : list) {
        if (!row.is_object()) throw RestRequestError("rows must be JSON objects");
        for (const auto& [key, value] : row.items()) {
            if (!table.hasColumn(key))
                throw RestRequestError("column " + table.name + "." + key + " does not exist");
            keys.insert(key);
        }
    }
    if (keys.empty()) throw RestRequestError("no columns to insert");
    const std::vector<std::string> columns(keys.begin(), keys.end());
    RestStatement s;
    // jsonb_populate_recordset expects an array, so a single object is wrapped as text, which
    // leaves its digits as sent.
    s.params.push_back(rows.is_array() ? rawRows : "[" + rawRows + "]");
    s.sql = "INSERT INTO public." + quoted(table.name) + " (" + joined(columns) + ") SELECT " +
            joined(columns) + " FROM jsonb_populate_recordset(NULL::public." + quoted(table.name) +
            ", $1::jsonb)";
    if (merge) {
        // Conflict columns stay out of the update. With the keys device_uuid, name and user_id and
        // on_conflict=user_id,device_uuid, just name is set. If no column is left, DO NOTHING is
        // used, as DO UPDATE needs at least one assignment.
        const auto conflict = columnList(
            table, query.queryItemValue(QStringLiteral("on_conflict"), QUrl::FullyDecoded));
        std::string updates;
        for (const std::string& c : columns) {
            if (std::find(conflict.begin(), conflict.end(), c) != conflict.end()) continue;
            updates += (updates.empty() ? "" : ", ") + quoted(c) + " = excluded." + quoted(c);
        }
        s.sql += " ON CONFLICT (" + joined(conflict) + ")" +
                 (updates.empty() ? " DO NOTHING" : " DO UPDATE SET " + updates);
    }
    const auto returned =
        columnList(table, query.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded));
    // RETURNING cannot aggregate, so the insert runs as the CTE r and the outer SELECT gathers its
    // rows.
    s.sql = "WITH r AS (" + s.sql + " RETURNING " + joined(returned) + ") SELECT " +
            (returnRows ? std::string("coalesce(json_agg(r), '[]'::json)::text")
                        : std::string("'[]'")) +
            " AS body FROM r";
    return s;
}

}  // namespace korvela::cloud
