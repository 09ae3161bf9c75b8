/*
 * Signs claims into compact HS256 tokens and checks such tokens again. Both directions share one
 * signature helper and one base64 form, so they must change together. A refused token gives no
 * claims, and the reason goes to the caller's string if one was passed.
 */
#include "Jwt.h"

#include <QList>
#include <QMessageAuthenticationCode>

namespace korvela::cloud {

namespace {

constexpr auto B64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray signature(const QByteArray& secret, const QByteArray& signingInput) {
    return QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256)
        .toBase64(B64);
}

// Folds the differences of all bytes together instead of stopping at the first, so the time taken
// does not tell how much of a signature matched.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string Jwt::sign(const Json& claims) const {
    const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(B64);
    const QByteArray payload = QByteArray::fromStdString(claims.dump()).toBase64(B64);
    const QByteArray input = header + '.' + payload;
    return (input + '.' + signature(m_secret, input)).toStdString();
}

std::optional<Json> Jwt::verify(const std::string& token, std::int64_t nowSeconds,
                                std::string* why) const {
    const auto fail = [why](const char* reason) -> std::optional<Json> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const QList<QByteArray> parts = QByteArray::fromStdString(token).split('.');
    if (parts.size() != 3)
        return fail("invalid JWT: unable to parse or verify signature, token is malformed");
    const Json header =
        Json::parse(QByteArray::fromBase64(parts[0], B64).toStdString(), nullptr, false);
    // The algorithm is fixed here, so a header that names another one, or none, is refused before
    // any signature is computed.
    if (!header.is_object() || header.value("alg", "") != "HS256")
        return fail(
            "invalid JWT: unable to parse or verify signature, signing method is not HS256");
    // The signature covers the two encoded parts as received; a re-encoded copy could differ in
    // key order or spacing.
    if (!sameBytes(signature(m_secret, parts[0] + '.' + parts[1]), parts[2]))
        return fail("invalid JWT: unable to parse or verify signature, signature is invalid");
    Json claims = Json::parse(QByteArray::fromBase64(parts[1], B64).toStdString(), nullptr, false);
    if (!claims.is_object())
        return fail("invalid JWT: unable to parse or verify signature, token is malformed");
    // A token whose exp equals the current second has already expired: exp 1000 passes at 999 and
    // fails at 1000. Without a numeric exp there is no time limit.
    if (claims.contains("exp") && claims["exp"].is_number() &&
        claims["exp"].get<std::int64_t>() <= nowSeconds)
        return fail(
            "invalid JWT: unable to parse or verify signature, token has invalid claims: token is "
            "expired");
    return claims;
}

bool Jwt::isAnonKey(const std::string& token, std::int64_t nowSeconds) const {
    const auto claims = verify(token, nowSeconds);
    return claims && claims->value("role", "") == "anon";
}

}  // namespace korvela::cloud
