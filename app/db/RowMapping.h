#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

#include "Coerce.h"
#include "Database.h"
#include "Json.h"
#include "RowCursor.h"

namespace korvela::db {

// The value of a result column, or null when the row has no such column.
inline const Json& col(const Json& row, const char* key) {
    static const Json null;
    auto it = row.find(key);
    return it == row.end() ? null : *it;
}

// A row's fields for a mapper, asked for by column name in the order the query selects them.
// From a cursor the k-th request is the k-th column, checked against the name on a
// statement's first row; from a JSON row it is looked up by name.
class CursorFields {
public:
    CursorFields(const host::RowCursor& cursor, bool check) : m_cursor(cursor), m_check(check) {}
    host::Cell operator()(const char* name) {
        if (m_check && std::strcmp(name, m_cursor.columnName(m_next)) != 0)
            throw std::logic_error(std::string("column ") + name + " is not selected in its place");
        return m_cursor.cell(m_next++);
    }

private:
    const host::RowCursor& m_cursor;
    bool m_check;
    int m_next = 0;
};

class JsonFields {
public:
    explicit JsonFields(const Json& row) : m_row(row) {}
    const Json& operator()(const char* name) const { return col(m_row, name); }

private:
    const Json& m_row;
};

// Calls `onRow` with the fields of each row of `sql`.
template <typename OnRow>
void forEachRow(Db& db, const std::string& sql, const Json& params, OnRow&& onRow) {
    if (db.jsonRows()) {
        for (const Json& row : db.select(sql, params)) onRow(JsonFields(row));
        return;
    }
    db.read(sql, params, [&](host::RowCursor& cursor) {
        bool first = true;
        while (cursor.next()) {
            onRow(CursorFields(cursor, first));
            first = false;
        }
    });
}
template <typename OnRow>
void forEachRow(Db& db, const std::string& sql, OnRow&& onRow) {
    forEachRow(db, sql, Json::array(), std::forward<OnRow>(onRow));
}

// The rows `sql` (a count query) counts, to reserve a list before reading it.
inline std::size_t rowCount(Db& db, const std::string& sql) {
    std::int64_t count = 0;
    forEachRow(db, sql, [&](auto f) { count = toInteger(f("n")); });
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// The SET list of a partial update: only the fields the patch holds, in call order.
class PatchUpdate {
public:
    // A present field writes NULL or its value, converted by `toValue`.
    template <typename Field, typename Convert>
    void add(const char* column, const Field& field, Convert toValue) {
        if (!field.present()) return;
        if (field.isNull()) return assign(column, nullptr);
        assign(column, toValue(*field.value()));
    }
    template <typename Field>
    void add(const char* column, const Field& field) {
        add(column, field, [](const auto& v) { return Json(v); });
    }

    // The present fields by column, as the record gate judges a row.
    const Json& fields() const { return m_fields; }

    // Nothing when the patch held no field; otherwise one UPDATE that also sets updated_at.
    template <typename Db>
    void run(Db& db, const char* table, std::int64_t id) {
        if (m_assignments.empty()) return;
        m_values.push_back(db.nowIso());
        m_values.push_back(id);
        db.exec(std::string("UPDATE ") + table + " SET " + m_assignments +
                    ", updated_at = ? WHERE id = ?",
                m_values);
    }

private:
    void assign(const char* column, Json value) {
        if (!m_assignments.empty()) m_assignments += ", ";
        m_assignments += std::string(column) + " = ?";
        m_fields[column] = value;
        m_values.push_back(std::move(value));
    }

    std::string m_assignments;
    Json m_values = Json::array();
    Json m_fields = Json::object();
};

}  // namespace korvela::db
