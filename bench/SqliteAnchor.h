#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "Json.h"

namespace korvela::bench {

// Binds a JSON value as the sqlite3 anchors do: integers as INTEGER, other numbers as REAL,
// texts as TEXT, anything else as NULL.
inline void bindJson(sqlite3_stmt* statement, int at, const Json& value) {
    if (value.is_number_integer())
        sqlite3_bind_int64(statement, at, value.get<std::int64_t>());
    else if (value.is_number())
        sqlite3_bind_double(statement, at, value.get<double>());
    else if (value.is_string())
        sqlite3_bind_text(statement, at, value.get_ref<const std::string&>().c_str(), -1,
                          SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, at);
}

}  // namespace korvela::bench
