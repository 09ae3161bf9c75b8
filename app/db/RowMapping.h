#pragma once

#include "Json.h"

namespace korvela::db {

// The value of a result column, or null when the row has no such column.
inline const Json& col(const Json& row, const char* key) {
    static const Json null;
    auto it = row.find(key);
    return it == row.end() ? null : *it;
}

// A patch field as a bound value: null or the value itself.
template <typename Field>
Json patchValue(const Field& field) {
    if (field.isNull()) return nullptr;
    return Json(*field.value());
}

}  // namespace korvela::db
