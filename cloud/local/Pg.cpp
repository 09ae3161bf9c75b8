/*
 * Runs SQL over one libpq connection and turns results into JSON rows and failures into PgError. A
 * lost connection sets a flag, and the next query first tries to reconnect, so callers see class
 * 08 errors until the server is back. The script path takes several statements, but neither
 * reconnects nor returns rows.
 */
#include "Pg.h"

namespace korvela::cloud {

Pg::Pg(const std::string& connectionString) : m_conn(PQconnectdb(connectionString.c_str())) {
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // Copied first, because the text belongs to the connection that PQfinish frees. The
        // destructor does not run when the constructor throws, so the connection is closed here.
        const std::string message = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        throw PgError("08000", message);
    }
}

Pg::~Pg() {
    PQfinish(m_conn);
}

void Pg::script(const std::string& sql) {
    PGresult* result = PQexec(m_conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        // The state points into the result, so the error must hold its own copy before PQclear.
        PgError error(state ? state : "", PQerrorMessage(m_conn));
        PQclear(result);
        throw error;
    }
    PQclear(result);
}

bool Pg::reconnect() {
    if (PQstatus(m_conn) == CONNECTION_OK && !m_broken) return true;
    PQreset(m_conn);
    m_broken = PQstatus(m_conn) != CONNECTION_OK;
    return !m_broken;
}

Json Pg::query(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    // A connection lost with PostgreSQL is tried again once it is back; a statement is never
    // re-sent after it may have run.
    if ((m_broken || PQstatus(m_conn) != CONNECTION_OK) && !reconnect())
        throw PgError("08006", "the database is not reachable");
    // These pointers borrow from params, which outlives the call; a null pointer sends SQL NULL.
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* result = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        // No SQLSTATE: libpq's own failure, the connection is gone.
        if (!state || PQstatus(m_conn) != CONNECTION_OK) {
            // Remembered so that the next query resets the connection before it sends anything.
            m_broken = true;
            PQclear(result);
            throw PgError("08006", "the database is not reachable");
        }
        PgError error(state ? state : "", message ? message : PQerrorMessage(m_conn));
        PQclear(result);
        throw error;
    }
    // A statement that returns no rows, such as COMMIT, ends up as an empty array.
    Json rows = Json::array();
    const int columns = PQnfields(result);
    for (int r = 0; r < PQntuples(result); ++r) {
        Json row = Json::object();
        for (int c = 0; c < columns; ++c) {
            const char* name = PQfname(result, c);
            if (PQgetisnull(result, r, c)) {
                row[name] = nullptr;
                continue;
            }
            const std::string text = PQgetvalue(result, r, c);
            const Oid type = PQftype(result, c);
            constexpr Oid JSON_OID = 114, JSONB_OID = 3802, INT8_OID = 20, INT4_OID = 23,
                          BOOL_OID = 16;
            if (type == JSON_OID || type == JSONB_OID) {
                row[name] = Json::parse(text);
            } else if (type == INT8_OID || type == INT4_OID) {
                row[name] = std::stoll(text);
            } else if (type == BOOL_OID) {
                row[name] = text == "t";
            } else {
                // Types outside the five above keep PostgreSQL's text, so a numeric 1.50 stays
                // "1.50" and is not rounded to a double.
                row[name] = text;
            }
        }
        rows.push_back(std::move(row));
    }
    PQclear(result);
    return rows;
}

}  // namespace korvela::cloud
