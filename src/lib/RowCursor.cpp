/*
 * Wraps a prepared SQLite statement so that callers can walk its rows and read typed values.
 * `next` has to return true before `cell` is called. The cursor owns neither the connection nor
 * the statement, so both must outlive it.
 */
#include "RowCursor.h"

#include <sqlite3.h>

#include "HostError.h"
#include "Sqlite.h"

namespace korvela::host {

RowCursor::RowCursor(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}

bool RowCursor::next() {
    return sqlite::step(m_db, m_stmt);
}

int RowCursor::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

const char* RowCursor::columnName(int column) const {
    return sqlite3_column_name(m_stmt, column);
}

Cell RowCursor::cell(int column) const {
    Cell c;
    // The choice follows the type of the stored value, not the declared type of the column.
    switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER:
            c.kind = Cell::Kind::Integer;
            c.integer = sqlite3_column_int64(m_stmt, column);
            break;
        case SQLITE_FLOAT:
            c.kind = Cell::Kind::Real;
            c.real = sqlite3_column_double(m_stmt, column);
            break;
        case SQLITE_TEXT: {
            c.kind = Cell::Kind::Text;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
            // The length is asked for after the text, so it matches the UTF-8 form, and it keeps
            // text with embedded zero bytes whole.
            c.text = {text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))};
            break;
        }
        default:
            throw HostError("unsupported datatype: BLOB");
    }
    return c;
}

}  // namespace korvela::host
