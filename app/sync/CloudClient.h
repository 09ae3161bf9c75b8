#pragma once

#include <QNetworkAccessManager>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Clock.h"
#include "Json.h"
#include "SessionStorage.h"

// The cloud service as this application uses it: e-mail accounts over the auth API, with
// the session kept in the session file and refreshed before it runs out.
namespace korvela::sync {

struct Session {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresAt = 0;  // UNIX seconds
    std::string userId;
    std::string email;
};

struct AuthOutcome {
    std::optional<std::string> error;  // the service's own message
    bool hasSession = false;
};

// Each call keeps the client alive while it waits when the client is owned by a shared
// pointer, so that dropping it (a stop, a sign-out) never resumes a call on a dead object.
class CloudClient : public QObject, public std::enable_shared_from_this<CloudClient> {
    Q_OBJECT

public:
    CloudClient(std::string url, std::string anonKey, std::unique_ptr<FileStorageAdapter> storage,
                const domain::Clock& clock = domain::systemClock(), QObject* parent = nullptr);

    const std::string& url() const { return m_url; }
    const std::string& anonKey() const { return m_anonKey; }
    // "sb-<first label of the host>-auth-token", the key the session is stored under.
    std::string storageKey() const;

    QCoro::Task<AuthOutcome> signUp(std::string email, std::string password,
                                    std::string displayName);
    QCoro::Task<AuthOutcome> signInWithPassword(std::string email, std::string password);
    // The stored session, refreshed first when less than 90 s remain; none when there is
    // none or the service no longer knows it.
    QCoro::Task<std::optional<Session>> getSession();
    // A session is stored: false once the service refused to refresh an expired one.
    bool hasStoredSession() { return storedSession().has_value(); }
    // Tells the service and forgets the session; the service's refusal is returned (only
    // for logging), the local session is dropped whatever it says.
    QCoro::Task<std::optional<std::string>> signOut();

    struct Reply {
        int status = 0;  // 0: no answer (network)
        Json body;
        std::string networkError;
        // The rows a counted read matched in all ("Prefer: count=exact").
        std::optional<std::int64_t> total;
    };
    QCoro::Task<Reply> call(QByteArray method, std::string path, Json body,
                            std::optional<std::string> bearer, QByteArray prefer = {});
    // The message of a failed reply: msg, message, error_description or error.
    static std::string messageOf(const Reply& reply);

Q_SIGNALS:
    void refreshFinished();

private:
    std::optional<Session> storedSession();
    void store(const Json& tokenResponse);
    QCoro::Task<std::optional<Session>> refresh(Session session);

    std::string m_url;
    std::string m_anonKey;
    std::unique_ptr<FileStorageAdapter> m_storage;
    const domain::Clock& m_clock;
    QNetworkAccessManager m_network;
    bool m_refreshing = false;
};

}  // namespace korvela::sync
