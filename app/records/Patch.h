#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvela {

// One field of a partial update: absent (leave as is), null (write NULL) or a value.
template <typename T>
class PatchField {
public:
    PatchField() = default;
    PatchField(std::nullptr_t) : m_present(true) {}
    PatchField(T value) : m_present(true), m_value(std::move(value)) {}
    template <typename U>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::decay_t<U>, T>)&&(!std::is_same_v<std::decay_t<U>, std::nullptr_t>)
            PatchField(U&& value)
        : m_present(true), m_value(T(std::forward<U>(value))) {}

    bool present() const { return m_present; }
    bool isNull() const { return m_present && !m_value; }
    const std::optional<T>& value() const { return m_value; }

private:
    bool m_present = false;
    std::optional<T> m_value;
};

}  // namespace korvela
