/*
 * Answers sign-up, sign-in, token refresh, confirmation, sign-out and row requests over HTTP on
 * the local host, with users, refresh tokens and rows kept in PostgreSQL. The constructor
 * registers the handlers through route, whose wrapper checks the API key, runs the handler, maps
 * exceptions to status codes and builds the response, so a handler just returns a Reply or throws.
 * signUp and token can end in session, which stores a refresh token and signs an access token;
 * user, logout and rest later take the user's id from that token's sub claim. enableRealtime is a
 * separate step that adds the WebSocket path, with the same signer and anon key.
 */
#include "Service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>

#include "BoundedJson.h"
#include "Realtime.h"
#include "Rest.h"

namespace korvela::cloud {

namespace {

// Unix time in seconds, the unit JWT uses for iat and exp, so session can add the token lifetime
// without converting.
std::int64_t nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// 32 bytes from the operating system's random source, written as 64 hex digits. Hex needs no
// escaping, which lets sendConfirmation put the token into a link as it is.
std::string randomToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toHex().toStdString();
}

// Header names compare without regard to case, and the first match wins. An absent header and an
// empty one both come back empty, so callers treat them alike.
QByteArray header(const QHttpServerRequest& request, const char* name) {
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// The error body in the shape the client asked for: with the API version header the new
// {code, message}, else the older {code: status, error_code, msg}.
Json errorBody(const QHttpServerRequest& request, int status, const char* code,
               const std::string& message) {
    if (!header(request, "X-Supabase-Api-Version").isEmpty())
        return {{"code", code}, {"message", message}};
    return {{"code", status}, {"error_code", code}, {"msg", message}};
}

// The aliases are the keys userObject reads, so a renamed alias has to change there too. The list
// serves after SELECT and after RETURNING alike. Times are converted to UTC before formatting
// because the Z is literal text and would otherwise mark another zone's time as UTC.
const char USER_COLUMNS[] =
    "id::text AS id, email, to_char(email_confirmed_at AT TIME ZONE 'UTC', "
    "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') AS "
    "email_confirmed_at, raw_user_meta_data AS user_metadata, to_char(created_at AT TIME ZONE "
    "'UTC', "
    "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') AS created_at, to_char(updated_at AT TIME ZONE 'UTC', "
    "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') AS updated_at";

}  // namespace

Service::Service(Pg& pg, QByteArray jwtSecret, ServiceOptions options)
    : m_pg(pg), m_jwt(std::move(jwtSecret)), m_options(options) {
    // The key has neither sub nor exp. Its iat is the start time, so its text can differ from one
    // run to the next even under the same secret; rest compares against this exact text and
    // handles a key of an earlier run separately.
    m_anonKey = m_jwt.sign({{"iss", "korvela-local"}, {"role", "anon"}, {"iat", nowSeconds()}});
    route("/auth/v1/signup", QHttpServerRequest::Method::Post,
          [this](const auto& r) { return signUp(r); });
    route("/auth/v1/token", QHttpServerRequest::Method::Post,
          [this](const auto& r) { return token(r); });
    // Opened from the confirmation mail, without a key: the token is the proof.
    route(
        "/auth/v1/verify", QHttpServerRequest::Method::Get,
        [this](const auto& r) { return verify(r); }, false);
    route("/auth/v1/user", QHttpServerRequest::Method::Get,
          [this](const auto& r) { return user(r); });
    route("/auth/v1/logout", QHttpServerRequest::Method::Post,
          [this](const auto& r) { return logout(r); });
    // Both names must be in TABLES of Rest.cpp, because rest dereferences the lookup without a
    // null check. The lambdas keep the bare pointer, which stays valid since it points to a string
    // literal; path is needed just until route has copied it.
    for (const char* table : {"sync_changes", "devices"}) {
        const std::string path = std::string("/rest/v1/") + table;
        route(path.c_str(), QHttpServerRequest::Method::Get,
              [this, table](const auto& r) { return rest(r, table, false); });
        route(path.c_str(), QHttpServerRequest::Method::Post,
              [this, table](const auto& r) { return rest(r, table, true); });
    }
}

// Deleting through a unique_ptr needs the complete type, which Realtime.h supplies here.
Service::~Service() = default;

// The realtime handler keeps references to m_pg and m_jwt, so both have to outlive it. It is
// created before the signal is connected because it is also the context object of that connection,
// which therefore ends when the handler is destroyed.
void Service::enableRealtime(const std::string& listenConnection) {
    m_realtime = std::make_unique<Realtime>(m_pg, listenConnection, m_jwt, m_anonKey);
    // The server upgrades a WebSocket request only when a route takes it; the route
    // answers nothing, the socket goes to the realtime handler (which checks the key).
    m_server.route(QStringLiteral("/realtime/v1/websocket"),
                   [](const QHttpServerRequest&, QHttpServerResponder&&) {});
    QObject::connect(&m_server, &QAbstractHttpServer::newWebSocketConnection, m_realtime.get(),
                     [this] {
                         // One signal may stand for several waiting sockets, so the queue is
                         // drained. Each socket's ownership moves to the handler.
                         while (m_server.hasPendingWebSocketConnections())
                             m_realtime->accept(m_server.nextPendingWebSocketConnection());
                     });
}

// Binds the loopback address, so other machines cannot connect. Port 0 lets the system choose a
// free port; the result is the port in use, or 0 when listening failed.
quint16 Service::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

// The lambda holds its own copy of handler, as it runs long after this call has returned. With
// needsKey false the key is not looked at, and the handler has to find its own proof in the
// request.
void Service::route(const char* path, QHttpServerRequest::Method method, Handler handler,
                    bool needsKey) {
    m_server.route(
        QString::fromLatin1(path), method,
        [this, handler, needsKey](const QHttpServerRequest& request) {
            Reply reply;
            const QByteArray apikey = header(request, "apikey");
            // The key is checked before the handler runs, so a refused request causes no handler
            // work and no database query.
            if (needsKey && apikey.isEmpty()) {
                reply = {401, {{"message", "No API key found in request"}}};
            } else if (needsKey && !m_jwt.isAnonKey(apikey.toStdString(), nowSeconds())) {
                reply = {401, {{"message", "Invalid API key"}}};
            } else {
                // The first matching catch wins, so the order matters: a Json::type_error is also
                // a std::exception and would be answered with 500 instead of 400 if the general
                // clause came first.
                try {
                    reply = handler(request);
                } catch (const PgError& e) {
                    // 503 while PostgreSQL is away: clients retry a 5xx, not a 4xx.
                    qWarning("request failed: %s", e.what());
                    reply = e.unreachable()
                                ? Reply{503, errorBody(request, 503, "service_unavailable",
                                                       "The database is not reachable; try "
                                                       "again later")}
                                : Reply{500, errorBody(request, 500, "unexpected_failure",
                                                       "The request could not be completed")};
                } catch (const Json::type_error& e) {
                    // A field of the body has the wrong JSON type: the client's fault.
                    reply = {400, errorBody(request, 400, "validation_failed",
                                            "A field of the request body has the wrong type")};
                } catch (const std::exception& e) {
                    // The detail goes to the log, not to the client.
                    qWarning("request failed: %s", e.what());
                    reply = {500, errorBody(request, 500, "unexpected_failure",
                                            "The request could not be completed")};
                }
            }
            // A 204 has no body, so it leaves before the JSON response is built. For the rest, raw
            // text takes precedence over body and is sent without another pass through the JSON
            // library.
            if (reply.status == 204)
                return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
            // A null body: created, and nothing was asked back.
            QHttpServerResponse response(
                QByteArrayLiteral("application/json"),
                reply.raw              ? QByteArray::fromStdString(*reply.raw)
                : reply.body.is_null() ? QByteArray()
                                       : QByteArray::fromStdString(reply.body.dump()),
                static_cast<QHttpServerResponse::StatusCode>(reply.status));
            // Set by rest alone, for a read that asked for an exact count.
            if (reply.contentRange)
                response.setHeader("Content-Range", QByteArray::fromStdString(*reply.contentRange));
            if (!header(request, "X-Supabase-Api-Version").isEmpty())
                response.setHeader("X-Supabase-Api-Version", "2024-01-01");
            return response;
        });
}

// The row may come from the database or be put together by signUp. It is const, and reading a
// missing key of a const Json object is undefined, so it must hold id, email, user_metadata,
// created_at, updated_at and email_confirmed_at, the last one possibly null.
Json Service::userObject(const Json& row) {
    Json user = {{"id", row["id"]},
                 {"aud", "authenticated"},
                 {"role", "authenticated"},
                 {"email", row["email"]},
                 {"phone", ""},
                 {"app_metadata", {{"provider", "email"}, {"providers", Json::array({"email"})}}},
                 {"user_metadata", row["user_metadata"]},
                 {"identities", Json::array()},
                 {"created_at", row["created_at"]},
                 {"updated_at", row["updated_at"]},
                 {"is_anonymous", false}};
    // A confirmed user gets the same time under two names. An unconfirmed one gets neither, and
    // the creation time stands in for the time the mail was sent.
    if (!row["email_confirmed_at"].is_null()) {
        user["email_confirmed_at"] = row["email_confirmed_at"];
        user["confirmed_at"] = row["email_confirmed_at"];
    } else {
        user["confirmation_sent_at"] = row["created_at"];
    }
    return user;
}

// Signs the user in: a new refresh token, a new access token and the user object in one answer.
// Earlier refresh tokens are left alone, so several devices can stay signed in. The row is stored
// before the answer is built; if a query throws, the client receives no token. With a lifetime of
// 3600 and now at 1000, expires_in is 3600 and expires_at is 4600.
Json Service::session(const Json& row) {
    const std::int64_t now = nowSeconds();
    const std::int64_t expiresAt = now + m_options.tokenTtlSeconds;
    const std::string refresh = randomToken();
    m_pg.query("INSERT INTO auth.refresh_tokens (token, user_id) VALUES ($1, $2::uuid)",
               {refresh, row["id"].get<std::string>()});
    m_pg.query("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid",
               {row["id"].get<std::string>()});
    // bearer insists on sub and on this role, and rest passes sub and email on to asUser, so these
    // claims cannot be dropped or renamed alone.
    const std::string access = m_jwt.sign({{"sub", row["id"]},
                                           {"email", row["email"]},
                                           {"role", "authenticated"},
                                           {"aud", "authenticated"},
                                           {"iat", now},
                                           {"exp", expiresAt}});
    return {{"access_token", access},
            {"token_type", "bearer"},
            {"expires_in", m_options.tokenTtlSeconds},
            {"expires_at", expiresAt},
            {"refresh_token", refresh},
            {"user", userObject(row)}};
}

Service::Reply Service::signUp(const QHttpServerRequest& request) {
    const Json body = parseBounded(request.body().toStdString());
    // A body that is not an object leaves both strings empty and fails the email check below. A
    // field that is present but not a string makes value throw a type_error, which route answers
    // with 400.
    const std::string email = body.is_object() ? body.value("email", "") : "";
    const std::string password = body.is_object() ? body.value("password", "") : "";
    if (email.find('@') == std::string::npos)
        return {400, errorBody(request, 400, "validation_failed",
                               "Unable to validate email address: invalid format")};
    if (password.size() < 6) {
        Json error =
            errorBody(request, 422, "weak_password", "Password should be at least 6 characters.");
        error["weak_password"] = {{"reasons", Json::array({"length"})}};
        return {422, error};
    }
    // Missing data, or data that is not an object, becomes an empty object, so the metadata column
    // receives an object in every case.
    const Json data =
        body.contains("data") && body["data"].is_object() ? body["data"] : Json::object();
    // Addresses that differ in case alone count as the same account, here and in the password
    // sign-in, though the address is stored as typed.
    const Json existing = m_pg.query(
        std::string("SELECT ") + USER_COLUMNS + " FROM auth.users WHERE lower(email) = lower($1)",
        {email});
    if (!existing.empty()) {
        if (m_options.confirmEmail) {
            // The same answer as for a new address: a made-up id, not confirmed, so a
            // stranger learns nothing about the account.
            const std::string now =
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
            return {200,
                    userObject(
                        {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                         {"email", email},
                         {"user_metadata", data},
                         {"created_at", now},
                         {"updated_at", now},
                         {"email_confirmed_at", nullptr}})};
        }
        // Without confirmation a new address is signed in at once, so a taken one gets a plain
        // refusal.
        return {422, errorBody(request, 422, "user_already_exists", "User already registered")};
    }
    // crypt stores the salt inside the hash, so token can check a password later from that column
    // alone. The third parameter decides the confirmation state: true leaves email_confirmed_at
    // NULL, which token refuses, and false fills in the current time.
    const Json created =
        m_pg.query(std::string("INSERT INTO auth.users (email, encrypted_password, "
                               "email_confirmed_at, raw_user_meta_data) "
                               "VALUES ($1, crypt($2, gen_salt('bf')), CASE WHEN $3 THEN NULL ELSE "
                               "now() END, $4::jsonb) "
                               "RETURNING ") +
                       USER_COLUMNS,
                   {email, password, m_options.confirmEmail ? "true" : "false", data.dump()});
    if (m_options.confirmEmail) {
        sendConfirmation(request, created[0]);
        return {200, userObject(created[0])};
    }
    return {200, session(created[0])};
}

// Leaves a link for the user whose row is given. The token is stored before the file is written,
// so by the time a link can be read, verify is able to match it.
void Service::sendConfirmation(const QHttpServerRequest& request, const Json& user) {
    const std::string token = randomToken();
    m_pg.query("UPDATE auth.users SET confirmation_token = $1 WHERE id = $2::uuid",
               {token, user["id"].get<std::string>()});
    // The local "mail": one file per user in the mailbox folder, named by the user's id.
    QDir().mkpath(m_options.mailboxDir);
    QFile mail(QDir(m_options.mailboxDir)
                   .filePath(QString::fromStdString(user["id"].get<std::string>()) +
                             QStringLiteral(".txt")));
    // Opening for writing empties a file that is already there. A failure is thrown and reaches
    // the client as the general 500 answer of route.
    if (!mail.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the confirmation mail");
    // Scheme, host and port come from the URL of the sign-up request, so the link leads back to
    // the address the client used and no port has to be configured. verify reads token and ignores
    // type.
    const QUrl base = request.url();
    const std::string link = base.scheme().toStdString() + "://" + base.authority().toStdString() +
                             "/auth/v1/verify?type=signup&token=" + token;
    mail.write(QByteArray::fromStdString("To: " + user["email"].get<std::string>() +
                                         "\nSubject: Confirm your signup\n\n" + link + "\n"));
}

// One UPDATE both finds the token and clears it, so a link works once and opening it again gives
// 403. A request without a token skips the query and gets the same answer.
Service::Reply Service::verify(const QHttpServerRequest& request) {
    const std::string token = request.query().queryItemValue(QStringLiteral("token")).toStdString();
    const Json rows =
        token.empty()
            ? Json::array()
            : m_pg.query(
                  "UPDATE auth.users SET email_confirmed_at = now(), confirmation_token = NULL "
                  "WHERE confirmation_token = $1 RETURNING id::text",
                  {token});
    if (rows.empty())
        return {403,
                errorBody(request, 403, "otp_expired", "Email link is invalid or has expired")};
    return {200, {{"message", "Email confirmed"}}};
}

// Handles two grants, chosen by the query string while the credentials are in the body. Both end
// in session; an unknown grant gets 400.
Service::Reply Service::token(const QHttpServerRequest& request) {
    const QString grant = request.query().queryItemValue(QStringLiteral("grant_type"));
    const Json body = parseBounded(request.body().toStdString());
    if (!body.is_object())
        return {400,
                errorBody(request, 400, "validation_failed", "Could not read the request body")};

    if (grant == QLatin1String("password")) {
        // The database hashes the given password with the salt of the stored hash and compares the
        // results. An unknown address and a wrong password both give no row, and so the same
        // answer.
        const Json rows = m_pg.query(std::string("SELECT ") + USER_COLUMNS +
                                         " FROM auth.users WHERE lower(email) = lower($1)"
                                         " AND encrypted_password = crypt($2, encrypted_password)",
                                     {body.value("email", ""), body.value("password", "")});
        if (rows.empty())
            return {400,
                    errorBody(request, 400, "invalid_credentials", "Invalid login credentials")};
        // Checked after the password, so the unconfirmed state is told just to someone who knows
        // it.
        if (rows[0]["email_confirmed_at"].is_null())
            return {400, errorBody(request, 400, "email_not_confirmed", "Email not confirmed")};
        return {200, session(rows[0])};
    }
    if (grant == QLatin1String("refresh_token")) {
        const std::string token = body.value("refresh_token", "");
        // Single use: the first refresh revokes the token, later ones find it revoked.
        const Json used = m_pg.query(
            "UPDATE auth.refresh_tokens SET revoked = true WHERE token = $1 AND NOT revoked "
            "RETURNING user_id::text",
            {token});
        // No row means the token is unknown or was already revoked. The second query merely picks
        // the error code. logout sets the same flag, so a token from before a sign-out is also
        // reported as already used.
        if (used.empty()) {
            const bool known =
                !m_pg.query("SELECT 1 FROM auth.refresh_tokens WHERE token = $1", {token}).empty();
            return known ? Reply{400, errorBody(request, 400, "refresh_token_already_used",
                                                "Invalid Refresh Token: Already Used")}
                         : Reply{400, errorBody(request, 400, "refresh_token_not_found",
                                                "Invalid Refresh Token: Refresh Token Not Found")};
        }
        // The user is read again, so the new session carries the current email and metadata. A
        // user who no longer exists is answered like an unknown token.
        const Json rows = m_pg.query(
            std::string("SELECT ") + USER_COLUMNS + " FROM auth.users WHERE id = $1::uuid",
            {used[0]["user_id"].get<std::string>()});
        if (rows.empty())
            return {400, errorBody(request, 400, "refresh_token_not_found",
                                   "Invalid Refresh Token: Refresh Token Not Found")};
        return {200, session(rows[0])};
    }
    return {400, errorBody(request, 400, "validation_failed", "unsupported grant_type")};
}

// Gives the claims of a signed-in user, or nothing with the reason in *why, which must not be
// null. The prefix is matched with its exact case, and mid(7) skips its seven characters.
std::optional<Json> Service::bearer(const QHttpServerRequest& request, std::string* why) const {
    const QByteArray authorization = header(request, "Authorization");
    if (!authorization.startsWith("Bearer ")) {
        *why = "This endpoint requires a valid Bearer token";
        return std::nullopt;
    }
    auto claims = m_jwt.verify(authorization.mid(7).toStdString(), nowSeconds(), why);
    // The anon key passes the signature check but has no sub, so it is refused here. A missing
    // role is refused too: operator[] on this non-const object yields null for it, which differs
    // from the expected text.
    if (claims && (!claims->contains("sub") || (*claims)["role"] != "authenticated")) {
        *why = "invalid JWT: the token carries no signed-in user";
        return std::nullopt;
    }
    return claims;
}

// Answers from the database and not from the claims, so changes made after the token was signed
// show up. A bad token gives 401; a good token whose user is gone gives 403.
Service::Reply Service::user(const QHttpServerRequest& request) {
    std::string why;
    const auto claims = bearer(request, &why);
    if (!claims) return {401, errorBody(request, 401, "bad_jwt", why)};
    const Json rows =
        m_pg.query(std::string("SELECT ") + USER_COLUMNS + " FROM auth.users WHERE id = $1::uuid",
                   {(*claims)["sub"].get<std::string>()});
    if (rows.empty())
        return {403, errorBody(request, 403, "user_not_found",
                               "User from sub claim in JWT does not exist")};
    return {200, userObject(rows[0])};
}

// Revokes the refresh tokens of the user on every device, not just those of the calling one.
// Access tokens are not recorded in the database, so those already handed out last until they
// expire. Signing out twice gives 204 both times.
Service::Reply Service::logout(const QHttpServerRequest& request) {
    std::string why;
    const auto claims = bearer(request, &why);
    if (!claims) return {401, errorBody(request, 401, "bad_jwt", why)};
    m_pg.query("UPDATE auth.refresh_tokens SET revoked = true WHERE user_id = $1::uuid",
               {(*claims)["sub"].get<std::string>()});
    return {204, nullptr};
}

// Reads or inserts rows of one table as the signed-in user or as anonymous. Errors found here use
// the four-field shape of restError, whatever API version the client names; exceptions that leave
// this method get the shape of errorBody from route.
Service::Reply Service::rest(const QHttpServerRequest& request, const std::string& tableName,
                             bool write) {
    const RestTable& table = *restTable(tableName);
    const auto restError = [](int status, const std::string& code, const std::string& message) {
        return Reply{
            status,
            {{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}}};
    };
    // A user token signs the request in; the anon key (or nothing) leaves it anonymous.
    std::optional<Json> claims;
    const QByteArray authorization = header(request, "Authorization");
    if (authorization.startsWith("Bearer ") && authorization.mid(7).toStdString() != m_anonKey) {
        std::string why;
        claims = m_jwt.verify(authorization.mid(7).toStdString(), nowSeconds(), &why);
        if (!claims) {
            // The code depends on the wording verify puts into why: text containing "expired"
            // gives PGRST303 and a fixed message, anything else PGRST301 with the text itself.
            // Rewording that reason would change what clients see.
            const bool expired = why.find("expired") != std::string::npos;
            return restError(401, expired ? "PGRST303" : "PGRST301", expired ? "JWT expired" : why);
        }
        // Signed, but no user in it (an anon key of an earlier run): not a sign-in.
        if (!claims->contains("sub") || !(*claims)["sub"].is_string())
            return restError(401, "PGRST301", "invalid JWT: the token carries no signed-in user");
    }
    const QByteArray prefer = header(request, "Prefer");
    try {
        RestStatement statement;
        if (write) {
            const Json body = parseBounded(request.body().toStdString());
            // A discarded value is the JSON library's mark for text that failed to parse without
            // an exception.
            if (body.is_discarded()) return restError(400, "PGRST102", "Empty or invalid json");
            statement = insertStatement(table, body, request.body().toStdString(), request.query(),
                                        prefer.contains("resolution=merge-duplicates"),
                                        prefer.contains("return=representation"));
        } else {
            statement = selectStatement(table, request.query(), prefer.contains("count=exact"));
        }
        std::vector<std::optional<std::string>> params(statement.params.begin(),
                                                       statement.params.end());
        // Handed over without being called, so that the statement runs inside asUser or asAnon; a
        // direct call here would run it outside both. It captures locals by reference and must not
        // be kept beyond this method.
        const auto run = [&] { return m_pg.query(statement.sql, params); };
        const Json result = claims ? m_pg.asUser((*claims)["sub"].get<std::string>(),
                                                 claims->value("email", ""), run)
                                   : m_pg.asAnon(run);
        // The rows as PostgreSQL wrote them: a JSON library would round long numbers.
        std::string body = result.at(0).at("body").get<std::string>();
        if (write && !prefer.contains("return=representation")) return {201, nullptr};
        std::optional<std::string> range;
        if (!write && result.at(0).contains("total")) {
            const std::int64_t n = result.at(0).at("n").get<std::int64_t>();
            const std::string total = std::to_string(result.at(0).at("total").get<std::int64_t>());
            range = (n == 0 ? std::string("*") : "0-" + std::to_string(n - 1)) + "/" + total;
        }
        return {write ? 201 : 200, nullptr, std::move(body), std::move(range)};
    } catch (const RestRequestError& e) {
        return restError(400, "PGRST100", e.what());
    } catch (const PgError& e) {
        if (e.unreachable()) throw;  // 503, answered where every route is
        // Other database errors count as the client's fault. SQLSTATE 42501 is a missing
        // privilege: 403 for a signed-in user, 401 for an anonymous one, who may get further by
        // signing in. 23505 is a duplicate key, answered as a conflict.
        int status = 400;
        if (e.sqlState == "42501")
            status = claims ? 403 : 401;
        else if (e.sqlState == "23505")
            status = 409;
        return restError(status, e.sqlState, e.what());
    }
}

}  // namespace korvela::cloud
