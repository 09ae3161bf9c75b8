#pragma once

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <vector>

#include "Json.h"

namespace korvela::cloud {

// A database error with PostgreSQL's own code and message.
struct PgError : std::runtime_error {
    PgError(std::string sqlState, const std::string& message)
        : std::runtime_error(message), sqlState(std::move(sqlState)) {}
    std::string sqlState;
    // Class 08: the database cannot be reached (a client should retry later).
    bool unreachable() const { return sqlState.rfind("08", 0) == 0; }
};

// One libpq connection. Rows come back as JSON objects; every value is text or null,
// except where the query casts to json (then the member holds parsed JSON).
class Pg {
public:
    explicit Pg(const std::string& connectionString);
    ~Pg();
    Pg(const Pg&) = delete;
    Pg& operator=(const Pg&) = delete;

    Json query(const std::string& sql, const std::vector<std::optional<std::string>>& params = {});
    void exec(const std::string& sql) { query(sql); }
    // Several statements at once, without parameters (schema scripts).
    void script(const std::string& sql);
    PGconn* raw() const { return m_conn; }
    // After PostgreSQL went away: true once the connection works again.
    bool reconnect();

    // Runs `body` in one transaction as the signed-in user `userId` (role authenticated,
    // claims set), so that row-level security decides what the statements may do.
    template <typename F>
    auto asUser(const std::string& userId, const std::string& email, F&& body) -> decltype(body()) {
        return asRole("authenticated",
                      {{"sub", userId}, {"email", email}, {"role", "authenticated"}},
                      std::forward<F>(body));
    }

    // The same for a request without a signed-in user.
    template <typename F>
    auto asAnon(F&& body) -> decltype(body()) {
        return asRole("anon", {{"role", "anon"}}, std::forward<F>(body));
    }

private:
    template <typename F>
    auto asRole(const char* role, const Json& claims, F&& body) -> decltype(body()) {
        exec("BEGIN");
        try {
            exec(std::string("SET LOCAL ROLE ") + role);  // one of two fixed names
            query("SELECT set_config('request.jwt.claims', $1, true)", {claims.dump()});
            auto result = body();
            exec("COMMIT");
            return result;
        } catch (...) {
            query("ROLLBACK");
            throw;
        }
    }

    PGconn* m_conn;
    bool m_broken = false;  // a statement found the connection gone
};

}  // namespace korvela::cloud
