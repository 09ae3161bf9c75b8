/*
 * Speaks to the auth API over HTTP and keeps the resulting session as JSON text in the storage
 * adapter. Requests go through call(), which turns an answer or a network failure into a Reply.
 * Sign-up, sign-in and refresh pass an accepted body to store(), and storedSession() reads it back
 * with its checks. Callers that need a usable token go through getSession(), where m_refreshing
 * and the refreshFinished signal let one refresh run while the others wait for its result.
 */
#include "CloudClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace korvela::sync {

namespace {

// Compared with the seconds left: a token with 90 left is handed out as it is, one with 89 is
// refreshed first.
constexpr std::int64_t REFRESH_MARGIN_S = 90;

std::int64_t nowSeconds(const domain::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

// Both tokens must be non-empty text and expires_at a number, else there is no session; a
// discarded parse fails the first check. The user object is optional, and without it userId and
// email stay empty.
std::optional<Session> sessionOf(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto text = [&](const char* key) {
        const auto it = value.find(key);
        return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Session s;
    s.accessToken = text("access_token");
    s.refreshToken = text("refresh_token");
    const auto expires = value.find("expires_at");
    if (s.accessToken.empty() || s.refreshToken.empty() || expires == value.end() ||
        !expires->is_number())
        return std::nullopt;
    s.expiresAt = expires->get<std::int64_t>();
    if (const auto user = value.find("user"); user != value.end() && user->is_object()) {
        s.userId = user->value("id", "");
        s.email = user->value("email", "");
    }
    return s;
}

// Failures that may pass by themselves: no answer (0), 500 to 504 and 520 to 530. After one of
// these refresh() leaves the stored session alone even if it has expired, while a 400 or 505
// counts as a refusal.
bool retryable(int status) {
    return status == 0 || (status >= 500 && status <= 504) || (status >= 520 && status <= 530);
}

}  // namespace

// Trailing slashes are dropped because call() appends paths that begin with one.
CloudClient::CloudClient(std::string url, std::string anonKey,
                         std::unique_ptr<FileStorageAdapter> storage, const domain::Clock& clock,
                         QObject* parent)
    : QObject(parent),
      m_url(std::move(url)),
      m_anonKey(std::move(anonKey)),
      m_storage(std::move(storage)),
      m_clock(clock) {
    while (!m_url.empty() && m_url.back() == '/') m_url.pop_back();
}

std::string CloudClient::storageKey() const {
    const std::string host = QUrl(QString::fromStdString(m_url)).host().toStdString();
    // A host without a dot is taken whole, since find() then gives npos: "localhost" becomes
    // "sb-localhost-auth-token".
    return "sb-" + host.substr(0, host.find('.')) + "-auth-token";
}

std::string CloudClient::messageOf(const Reply& reply) {
    if (reply.status == 0) return reply.networkError;
    if (reply.body.is_object()) {
        // Tried in this order; the first member that is text wins, and one of another type is
        // passed over.
        for (const char* key : {"msg", "message", "error_description", "error"}) {
            const auto it = reply.body.find(key);
            if (it != reply.body.end() && it->is_string()) return it->get<std::string>();
        }
    }
    // Reached when the body is not a JSON object or has no such text: an HTML error page sent with
    // 502 gives "HTTP 502".
    return "HTTP " + std::to_string(reply.status);
}

QCoro::Task<CloudClient::Reply> CloudClient::call(QByteArray method, std::string path, Json body,
                                                  std::optional<std::string> bearer,
                                                  QByteArray prefer) {
    // Lives in the coroutine frame across the wait. It is empty for a client not held by a shared
    // pointer, whose owner must then keep it alive until the call ends.
    const auto keep = weak_from_this().lock();
    QNetworkRequest request(QUrl(QString::fromStdString(m_url + path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json;charset=UTF-8"));
    request.setRawHeader("apikey", QByteArray::fromStdString(m_anonKey));
    // Without a user's token the anon key serves as bearer too, as for sign-up, sign-in and
    // refresh.
    request.setRawHeader("Authorization",
                         "Bearer " + QByteArray::fromStdString(bearer.value_or(m_anonKey)));
    request.setRawHeader("X-Supabase-Api-Version", "2024-01-01");
    if (!prefer.isEmpty()) request.setRawHeader("Prefer", prefer);
    // Ends a request on which nothing moves for 30 s. Callers queued in getSession() behind a
    // stalled refresh depend on it finishing.
    request.setTransferTimeout(30000);
    // A null body must send nothing; dump() would turn it into the text "null".
    const QByteArray payload =
        body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, payload);
    co_await qCoro(reply).waitForFinished();
    Reply out;
    // The attribute is unset when no HTTP answer came, and toInt() then gives 0, the mark for a
    // network failure.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    if (out.status == 0) out.networkError = reply->errorString().toStdString();
    // Parsed without exceptions: an empty or non-JSON body becomes null, so callers can test its
    // type.
    out.body = Json::parse(bytes.toStdString(), nullptr, false);
    if (out.body.is_discarded()) out.body = Json();
    const QByteArray range = reply->rawHeader("Content-Range");
    const int slash = range.lastIndexOf('/');
    bool counted = false;
    const qint64 total = slash < 0 ? 0 : range.mid(slash + 1).toLongLong(&counted);
    if (counted) out.total = total;
    // Deferred because this coroutine may be resumed from within the reply's own finished signal.
    reply->deleteLater();
    co_return out;
}

void CloudClient::store(const Json& tokenResponse) {
    Json session = tokenResponse;
    // sessionOf() needs an absolute time, so a lifetime is added to the clock: at 1000 with
    // expires_in 3600, expires_at becomes 4600. A value sent by the service is kept.
    if (!session.contains("expires_at") && session.contains("expires_in"))
        session["expires_at"] = nowSeconds(m_clock) + session["expires_in"].get<std::int64_t>();
    m_storage->setItem(storageKey(), session.dump());
}

std::optional<Session> CloudClient::storedSession() {
    const std::optional<std::string> text = m_storage->getItem(storageKey());
    if (!text) return std::nullopt;
    const std::optional<Session> session = sessionOf(Json::parse(*text, nullptr, false));
    // An entry that cannot be used is deleted, so even hasStoredSession() may write the session
    // file.
    if (!session) m_storage->removeItem(storageKey());
    return session;
}

QCoro::Task<AuthOutcome> CloudClient::signUp(std::string email, std::string password,
                                             std::string displayName) {
    const auto keep = weak_from_this().lock();
    auto calling = call("POST", "/auth/v1/signup",
                        Json{{"email", email},
                             {"password", password},
                             {"data", Json{{"display_name", displayName}}}},
                        std::nullopt);
    const Reply reply = co_await calling;
    if (reply.status != 200) co_return AuthOutcome{messageOf(reply), false};
    // A session only when the three token members are all there.
    const bool session = reply.body.contains("access_token") &&
                         reply.body.contains("refresh_token") && reply.body.contains("expires_in");
    if (session) store(reply.body);
    co_return AuthOutcome{std::nullopt, session};
}

QCoro::Task<AuthOutcome> CloudClient::signInWithPassword(std::string email, std::string password) {
    const auto keep = weak_from_this().lock();
    auto calling = call("POST", "/auth/v1/token?grant_type=password",
                        Json{{"email", email}, {"password", password}}, std::nullopt);
    const Reply reply = co_await calling;
    if (reply.status != 200) co_return AuthOutcome{messageOf(reply), false};
    store(reply.body);
    co_return AuthOutcome{std::nullopt, true};
}

QCoro::Task<std::optional<Session>> CloudClient::getSession() {
    const auto keep = weak_from_this().lock();
    // One refresh at a time: a refresh token is good for one use only.
    while (m_refreshing) co_await qCoro(this, &CloudClient::refreshFinished);
    // Read only after the wait, so a caller that queued gets the tokens just stored and not the
    // spent ones. Nothing suspends between the loop's last check and refresh() raising the flag,
    // so two callers cannot both start a refresh.
    const std::optional<Session> session = storedSession();
    if (!session) co_return std::nullopt;
    if (session->expiresAt - nowSeconds(m_clock) >= REFRESH_MARGIN_S) co_return session;
    auto refreshing = refresh(*session);
    co_return co_await refreshing;
}

QCoro::Task<std::optional<Session>> CloudClient::refresh(Session session) {
    const auto keep = weak_from_this().lock();
    m_refreshing = true;
    auto calling = call("POST", "/auth/v1/token?grant_type=refresh_token",
                        Json{{"refresh_token", session.refreshToken}}, std::nullopt);
    const Reply reply = co_await calling;
    m_refreshing = false;
    std::optional<Session> result;
    // Judged after the answer, so the time spent waiting counts: 20 s left before a 25 s wait is
    // no longer valid.
    const bool stillValid = session.expiresAt > nowSeconds(m_clock);
    if (reply.status == 200) {
        store(reply.body);
        // Read back rather than built from the reply, so a 200 without usable tokens gives no
        // session and its entry is removed.
        result = storedSession();
    } else if (retryable(reply.status)) {
        if (stillValid) result = session;  // try again later
    } else {
        qWarning("session refresh refused: %s", messageOf(reply).c_str());
        // The access token works until its own expiry, so a refused refresh costs the session only
        // once that has passed.
        if (stillValid)
            result = session;
        else
            m_storage->removeItem(storageKey());
    }
    // Must follow the cleared flag and the settled storage, since the resumed waiters look at
    // both.
    Q_EMIT refreshFinished();
    co_return result;
}

QCoro::Task<std::optional<std::string>> CloudClient::signOut() {
    const auto keep = weak_from_this().lock();
    std::optional<std::string> refusal;
    if (const std::optional<Session> session = storedSession()) {
        // Uses the stored token directly, without getSession(), so signing out starts no refresh.
        // An expired token is simply answered with a refusal that is accepted below.
        auto calling = call("POST", "/auth/v1/logout?scope=local", Json(), session->accessToken);
        const Reply reply = co_await calling;
        // 401, 403 and 404 count as signed out: the service no longer honours this session, so
        // there is nothing left to end.
        if (reply.status != 204 && reply.status != 200 && reply.status != 401 &&
            reply.status != 403 && reply.status != 404)
            refusal = messageOf(reply);
    }
    // Only after the request, which needs the stored access token.
    m_storage->removeItem(storageKey());
    co_return refusal;
}

}  // namespace korvela::sync
