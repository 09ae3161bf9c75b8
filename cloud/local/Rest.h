#pragma once

#include <QUrlQuery>

#include <string>
#include <vector>

#include "Json.h"

namespace korvela::cloud {

// A table the REST interface serves, with the only column names it lets into SQL.
struct RestTable {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::string> types;  // SQL type of each column, for filter values
    bool hasColumn(const std::string& column) const;
    const std::string& typeOf(const std::string& column) const;
};

const RestTable* restTable(const std::string& name);

struct RestStatement {
    std::string sql;
    std::vector<std::string> params;
};

// Thrown for a request that names something the table does not have.
struct RestRequestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// GET: select, filters "col=op.value" (eq, neq, gt, gte, lt, lte), order, limit. The
// statement returns one row with a json column "body" holding the result array and "n", its
// length; with `count` also "total", the rows the filters match without the limit.
RestStatement selectStatement(const RestTable& table, const QUrlQuery& query, bool count = false);

// POST: rows given as a JSON array (or one object); the inserted columns are the keys of
// the rows; with `onConflict` the rows are merged into existing ones.
// `rows` is the parsed body, checked here; `rawRows` is the same body as sent, which is what
// PostgreSQL stores, so that numbers keep every digit.
RestStatement insertStatement(const RestTable& table, const Json& rows, const std::string& rawRows,
                              const QUrlQuery& query, bool merge, bool returnRows);

}  // namespace korvela::cloud
