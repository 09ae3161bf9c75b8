#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

#include "Json.h"

namespace korvela::cloud {

// HS256 tokens signed with the service's secret.
class Jwt {
public:
    explicit Jwt(QByteArray secret) : m_secret(std::move(secret)) {}

    std::string sign(const Json& claims) const;
    // The claims of a well-signed token that has not expired at `nowSeconds`.
    std::optional<Json> verify(const std::string& token, std::int64_t nowSeconds,
                               std::string* why = nullptr) const;

    // A well-signed key of the anonymous role (the anon key the service hands out).
    bool isAnonKey(const std::string& token, std::int64_t nowSeconds) const;

private:
    QByteArray m_secret;
};

}  // namespace korvela::cloud
