#pragma once

#include <string>

#include "Json.h"

namespace korvela::db {

// The value of a result column, or null when the row has no such column.
inline const Json& col(const Json& row, const char* key) {
    static const Json null;
    auto it = row.find(key);
    return it == row.end() ? null : *it;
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
        m_values.push_back(std::move(value));
    }

    std::string m_assignments;
    Json m_values = Json::array();
};

}  // namespace korvela::db
