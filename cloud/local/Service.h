#pragma once

#include <QHttpServer>

#include <memory>
#include <string>

#include "Jwt.h"
#include "Pg.h"

namespace korvela::cloud {

struct ServiceOptions {
    bool confirmEmail = false;
    int tokenTtlSeconds = 3600;
    // Where confirmation "mails" are written, one file per user.
    QString mailboxDir;
};

// The subset of a hosted Supabase project that the application uses, on 127.0.0.1:
// e-mail and password accounts. Every request must carry the anon key.
class Service {
public:
    Service(Pg& pg, QByteArray jwtSecret, ServiceOptions options);
    ~Service();

    // Returns the port it listens on (0 when it could not).
    quint16 listen(quint16 port);
    const std::string& anonKey() const { return m_anonKey; }
    // Insert notifications over WebSocket; `listenConnection` is a second connection
    // string for the database's change channel.
    void enableRealtime(const std::string& listenConnection);

private:
    struct Reply {
        int status = 200;
        Json body;
        // JSON text sent as PostgreSQL wrote it (rows): numbers keep every digit.
        std::optional<std::string> raw = std::nullopt;
        // "0-499/10000" for a counted read ("*/0" when it returned nothing).
        std::optional<std::string> contentRange = std::nullopt;
    };
    using Handler = std::function<Reply(const QHttpServerRequest&)>;

    void route(const char* path, QHttpServerRequest::Method method, Handler handler,
               bool needsKey = true);
    void sendConfirmation(const QHttpServerRequest& request, const Json& user);
    Reply verify(const QHttpServerRequest& request);
    Reply signUp(const QHttpServerRequest& request);
    Reply token(const QHttpServerRequest& request);
    Reply user(const QHttpServerRequest& request);
    Reply logout(const QHttpServerRequest& request);
    // PostgREST-like access to one table, executed as the token's user under row-level
    // security (or as anon without one).
    Reply rest(const QHttpServerRequest& request, const std::string& table, bool write);

    // The claims of the request's user token, or nothing (with the reason).
    std::optional<Json> bearer(const QHttpServerRequest& request, std::string* why) const;
    Json session(const Json& userRow);
    static Json userObject(const Json& row);

    Pg& m_pg;
    Jwt m_jwt;
    ServiceOptions m_options;
    std::string m_anonKey;
    QHttpServer m_server;
    std::unique_ptr<class Realtime> m_realtime;
};

}  // namespace korvela::cloud
