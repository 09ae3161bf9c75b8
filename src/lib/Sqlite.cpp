/*
 * Wraps SQLite's C interface for the host: one kind of connection serves the application's own
 * database, and short-lived ones inspect other files by path. On the first kind an authorizer
 * refuses ATTACH and transaction control; two thread-local variables tie it to the callers, one
 * marking a host statement, the other carrying the reason for a refusal back to the code that
 * prepares or steps. A query is prepared, bound and stepped in that order, and its rows come out
 * as JSON objects keyed by column name. Failures surface as HostError, except where a function
 * returns its findings as a value.
 */
#include "Sqlite.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "HostError.h"
#include "Migrations.h"

namespace korvela::host::sqlite {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;
// The size is in bytes: 256 × 1024 × 1024 = 268435456, so up to 256 MiB of the file is mapped.
// Opening and releaseMappedPages share this text, so the limit put back after a release is the one
// the connection began with.
constexpr char MAP_SIZE[] = "PRAGMA mmap_size = 268435456";

// The message belongs to the connection and may change with its next call, so it is copied here;
// take it before the handle is closed.
std::string errorText(sqlite3* db) {
    return sqlite3_errmsg(db);
}

// Decides whether the text SQLite left after the first statement holds anything more. For "SELECT
// 1; -- done" the tail is " -- done" and the answer is true; for "SELECT 1; SELECT 2" the S of the
// second statement makes it false. A second semicolon counts as content too.
bool onlyWhitespaceOrComments(const char* tail) {
    const char* p = tail;
    while (*p) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) ++p;
            // An unclosed comment stops at the terminating zero; skipping two more characters from
            // there would read past the string.
            if (*p) p += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The host's own statements (BEGIN, COMMIT, SAVEPOINT of run_transaction) may control
// transactions; statements that arrive through the commands may not.
thread_local bool t_hostStatement = false;
// Why the authorizer refused the statement being prepared on this thread.
thread_local const char* t_refusal = nullptr;

// SQLite calls this while it compiles a statement. A denial makes the compile fail with
// SQLITE_AUTH, whose own message is general, so the reason is left in t_refusal for prepare or
// step to throw. ATTACH is refused even to host statements: t_hostStatement is consulted for
// transactions only.
int authorize(void*, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            // ATTACH and VACUUM INTO write files outside the application's folder.
            t_refusal = "ATTACH, DETACH and VACUUM INTO are not allowed";
            return SQLITE_DENY;
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            if (t_hostStatement) return SQLITE_OK;
            t_refusal =
                "transaction statements (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE) are "
                "not allowed; use run_transaction";
            return SQLITE_DENY;
        default:
            return SQLITE_OK;
    }
}

}  // namespace

sqlite3* openConnection(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out the connection's own lock, so two threads must not use the same
    // connection at the same time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string text = db ? errorText(db) : "out of memory";
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed; closing a null one does nothing.
        sqlite3_close(db);
        throw HostError(text);
    }
    // SQLite falls back to reading a file it may not write; every save would then fail.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close(db);
        throw HostError("the database file cannot be written: " + path +
                        " (check that it is not read-only and that its folder can be written)");
    }
    // From here on result codes carry detail in their higher bits, which is why prepare and step
    // mask with 0xff before comparing with SQLITE_AUTH.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite3_set_authorizer(db, authorize, nullptr);
    try {
        // Reads through a memory map: a full load otherwise copies every page in with a
        // system call per page, several times over once the small page cache is full.
        exec(db,
             "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA temp_store = MEMORY;");
        exec(db, MAP_SIZE);
    } catch (...) {
        // The caller owns the handle only once it is returned, so a failed setting must close it
        // here.
        sqlite3_close(db);
        throw;
    }
    return db;
}

void exec(sqlite3* db, const std::string& sql) {
    t_hostStatement = true;
    // Clears the flag on the way out by a throw as well; left set, it would let later statements
    // from the commands control transactions on this thread.
    struct Reset {
        ~Reset() { t_hostStatement = false; }
    } reset;
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied first and then given back through
        // sqlite3_free.
        std::string text = message ? message : errorText(db);
        sqlite3_free(message);
        throw HostError(text);
    }
}

void execQuietly(sqlite3* db, const char* sql) noexcept {
    // No guard object is needed as in exec: nothing between the two assignments throws.
    t_hostStatement = true;
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    t_hostStatement = false;
}

void releaseMappedPages(sqlite3* db) noexcept {
    execQuietly(db, "PRAGMA mmap_size = 0");
    execQuietly(db, MAP_SIZE);
}

Statement prepare(sqlite3* db, const std::string& query, bool persistent) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // The length counts the terminating zero, which spares SQLite a copy of the text. Only the
    // first statement is compiled; tail then points just behind it.
    const int rc = sqlite3_prepare_v3(db, query.c_str(), static_cast<int>(query.size() + 1),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &raw, &tail);
    // Takes ownership before the checks below, so each throw finalizes the statement.
    Statement stmt(raw);
    // The low byte is the primary code: the extended SQLITE_AUTH_USER is 279, and 279 & 0xff gives
    // 23, SQLITE_AUTH.
    if ((rc & 0xff) == SQLITE_AUTH && t_refusal) {
        const char* refusal = std::exchange(t_refusal, nullptr);
        throw HostError(refusal);
    }
    // Drops a reason left by an earlier refusal, such as one met in exec, so that it cannot be
    // reported for another statement.
    t_refusal = nullptr;
    if (rc != SQLITE_OK) throw HostError(errorText(db));
    // Empty text or a lone comment compiles without an error but gives no statement.
    if (!stmt) throw HostError("empty query");
    if (tail && !onlyWhitespaceOrComments(tail))
        throw HostError("a query must hold exactly one statement");
    return stmt;
}

void bindValues(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
    // A mismatch has to stop here: SQLite itself would read a placeholder without a value as NULL
    // and run the statement.
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (static_cast<int>(values.size()) != expected) {
        throw HostError("the statement has " + std::to_string(expected) + " placeholders but " +
                        std::to_string(values.size()) + " values were given");
    }
    // SQLite numbers placeholders from 1, and the error messages use the same numbers.
    int index = 1;
    for (const Json& value : values) {
        int rc = SQLITE_OK;
        if (value.is_null()) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else if (value.is_number()) {
            // Integers are bound as doubles too, exact up to 2^53; a column of INTEGER affinity
            // stores 3.0 as 3 again.
            const double number = value.get<double>();
            // SQLite stores NaN as NULL and JSON cannot carry ±Inf back: refuse both.
            if (!std::isfinite(number)) {
                throw HostError("cannot encode argument " + std::to_string(index) +
                                ": NaN and infinite numbers are not supported");
            }
            rc = sqlite3_bind_double(stmt, index, number);
        } else if (value.is_binary()) {
            throw HostError("cannot encode argument " + std::to_string(index) +
                            ": binary values are not supported");
        } else {
            // Booleans, arrays and objects end up here: true is stored as the text "true". The
            // string dies with this branch, so SQLITE_TRANSIENT, which makes SQLite copy it, is
            // required.
            const std::string text = value.dump();
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) throw HostError(errorText(db));
        ++index;
    }
}

bool step(sqlite3* db, sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // VACUUM INTO meets the authorizer only when it runs.
    if ((rc & 0xff) == SQLITE_AUTH && t_refusal) throw HostError(std::exchange(t_refusal, nullptr));
    throw HostError(errorText(db));
}

namespace {

// One column of the current row as JSON; a blob reads as its bytes only when asked.
Json columnValue(sqlite3_stmt* stmt, int i, bool blobAsText) {
    // The type is read before the value, because fetching a value as text may convert it and leave
    // the type undefined.
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            return nullptr;
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        case SQLITE_TEXT:
            break;
        default:
            if (!blobAsText) throw HostError("unsupported datatype: BLOB");
            break;
    }
    // The text is fetched before its length: sqlite3_column_bytes then counts the UTF-8 form.
    // Using that length keeps zero bytes inside the value.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
}

}  // namespace

void run(sqlite3* db, sqlite3_stmt* stmt, Json* rows) {
    int columns = 0;
    std::vector<std::string> names;
    bool uniqueNames = true;
    while (step(db, stmt)) {
        // Without a list the statement still runs to its end, for its effect alone. The statement
        // is not reset here in either case.
        if (!rows) continue;
        // Named after the first step: a reused statement is prepared again there when the
        // schema changed, and "SELECT *" may then have other columns.
        if (names.empty()) {
            columns = sqlite3_column_count(stmt);
            names.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) {
                names.emplace_back(sqlite3_column_name(stmt, i));
                // Compares each name with those before it. In "SELECT a, b, a" the third equals
                // the first, so the rows are filled through the slower lookup that lets the last
                // value win.
                for (int j = 0; j < i; ++j) uniqueNames = uniqueNames && names[j] != names.back();
            }
        }
        Json row = Json::object();
        auto& members = row.get_ref<Json::object_t&>();
        members.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            Json value = columnValue(stmt, i, false);
            const auto& name = names[static_cast<std::size_t>(i)];
            if (uniqueNames) {
                // Known distinct: append without searching the members.
                members.Container::emplace_back(name, std::move(value));
            } else {
                row[name] = std::move(value);  // a repeated name keeps the last value
            }
        }
        rows->push_back(std::move(row));
    }
}

void copyDatabase(sqlite3* db, const std::string& target) {
    // Written beside the target and renamed at the end: a copy cut short by a crash is
    // never found under a backup's name.
    const std::string part = target + ".part";
    // A leftover from an interrupted copy goes first, so the backup starts with a new file.
    std::remove(part.c_str());
    sqlite3* dest = nullptr;
    if (sqlite3_open_v2(part.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string text = dest ? errorText(dest) : "out of memory";
        sqlite3_close(dest);
        std::remove(part.c_str());
        throw HostError(text);
    }
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", db, "main");
    // A step of -1 copies all remaining pages in one call and ends with SQLITE_DONE. If the backup
    // could not begin, the error is held by the destination connection, not the source.
    int rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(dest);
    if (backup) sqlite3_backup_finish(backup);
    // From here an empty text means success. The message is read after the backup is finished and
    // before the destination is closed, since closing discards it.
    std::string text = rc == SQLITE_DONE ? std::string() : errorText(dest);
    if (sqlite3_close(dest) != SQLITE_OK && text.empty())
        text = "the backup file could not be closed";
    // Renames only after a successful close; any earlier error skips this and leads to the removal
    // of the partial file below.
    if (text.empty() && std::rename(part.c_str(), target.c_str()) != 0)
        text = std::string("the backup file could not be renamed: ") + std::strerror(errno);
    if (!text.empty()) {
        std::remove(part.c_str());
        throw HostError(text);
    }
}

std::optional<std::string> takeInJournal(const std::string& path) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Holds the handle even after a failed open, as it carries the error text and must still be
    // closed.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> file(raw, sqlite3_close);
    if (opened != SQLITE_OK) return file ? errorText(file.get()) : "out of memory";
    // The order matters: the first read makes SQLite roll back a hot journal, the checkpoint moves
    // the WAL's pages into the file and empties it, and only then is the journal mode changed.
    for (const char* sql : {"SELECT COUNT(*) FROM sqlite_master", "PRAGMA wal_checkpoint(TRUNCATE)",
                            "PRAGMA journal_mode = DELETE"})
        if (sqlite3_exec(file.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return errorText(file.get());
    return std::nullopt;
}

Json readQueries(const std::string& path, const Json& queries) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> file(raw, sqlite3_close);
    if (opened != SQLITE_OK) throw HostError(file ? errorText(file.get()) : "out of memory");
    // Nothing the query says can write.
    sqlite3_exec(file.get(), "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    Json results = Json::array();
    for (const Json& query : queries) {
        // Lives inside the loop, so it is finalized before the file closes; sqlite3_close refuses
        // while statements remain.
        Statement stmt;
        try {
            stmt = prepare(file.get(), query.at(0).get<std::string>());
        } catch (const HostError& e) {
            // A file from before a table was added: the caller learns it has none.
            if (std::string_view(e.what()).starts_with("no such table")) {
                // The null keeps results in step with queries: the answer to query 2 stays at
                // index 2 even when query 1 had no table.
                results.push_back(nullptr);
                continue;
            }
            throw;
        }
        bindValues(file.get(), stmt.get(), query.at(1));
        Json rows = Json::array();
        run(file.get(), stmt.get(), &rows);
        results.push_back(std::move(rows));
    }
    return results;
}

std::optional<RowFailure> judgeRows(
    const std::string& path, const std::vector<std::string>& tables,
    const std::function<std::optional<std::string>(const std::string&, const Json&)>& judge) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The owner below does not exist yet, so this path closes by hand. Opening reads little of
        // the file: content that is not a database shows up later as a HostError from prepare.
        sqlite3_close(raw);
        return RowFailure{"", 0, "unreadable"};
    }
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> file(raw, sqlite3_close);
    for (const std::string& table : tables) {
        Json present = Json::array();
        // Looks the table up first, since selecting from a missing one would throw instead of
        // passing over it.
        auto probe =
            prepare(file.get(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        bindValues(file.get(), probe.get(), Json::array({table}));
        run(file.get(), probe.get(), &present);
        if (present.empty()) continue;
        // A row at a time: a large book is never held whole.
        auto rows = prepare(file.get(), "SELECT * FROM \"" + table + "\" ORDER BY rowid");
        // Counts places, not rowids: if rows 4 and 9 exist and the second is refused, the failure
        // says 2.
        std::int64_t at = 0;
        while (step(file.get(), rows.get())) {
            ++at;
            Json row = Json::object();
            for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
                // A blob where the rules expect text is judged as the text it reads as.
                row[sqlite3_column_name(rows.get(), i)] = columnValue(rows.get(), i, true);
            }
            if (auto problem = judge(table, row)) return RowFailure{table, at, *problem};
        }
    }
    return std::nullopt;
}

BackupCheck checkBackupFile(const std::string& path, const std::vector<std::string>& tables,
                            int newestVersion) {
    sqlite3* file = nullptr;
    // Read only and without a journal of its own: the check writes nothing beside the file.
    const int opened = sqlite3_open_v2(path.c_str(), &file, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(file, sqlite3_close);
    if (opened != SQLITE_OK)
        return {BackupVerdict::Corrupt, file ? errorText(file) : "out of memory"};
    // Appends the first column of each row to the list, as text. It calls SQLite directly rather
    // than prepare and step, so a failure becomes a verdict instead of an exception.
    const auto firstColumn = [&](const std::string& sql, std::vector<std::string>* all,
                                 std::string* error) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(file, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            *error = errorText(file);
            return false;
        }
        const Statement stmt(raw);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(raw, 0);
            all->emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        if (rc != SQLITE_DONE) {
            *error = errorText(file);
            return false;
        }
        return true;
    };
    std::vector<std::string> verdict;
    std::string error;
    if (!firstColumn("PRAGMA integrity_check", &verdict, &error))
        return {BackupVerdict::Corrupt, error};
    // A passing check gives exactly one row, "ok"; otherwise the rows are problems, and the first
    // is reported.
    if (verdict.size() != 1 || verdict.front() != "ok")
        return {BackupVerdict::Corrupt,
                verdict.empty() ? std::string("no verdict") : verdict.front()};
    std::vector<std::string> present;
    if (!firstColumn("SELECT name FROM sqlite_master WHERE type = 'table'", &present, &error))
        return {BackupVerdict::Corrupt, error};
    const auto has = [&](const std::string& name) {
        return std::find(present.begin(), present.end(), name) != present.end();
    };
    if (!has(MIGRATIONS_TABLE) || !std::all_of(tables.begin(), tables.end(), has))
        return {BackupVerdict::Foreign, {}};
    std::vector<std::string> newest;
    // COALESCE turns an empty table into 0, which is below 1 and so Foreign. With newestVersion 8,
    // a maximum of 8 passes and 9 is Newer.
    if (!firstColumn(std::string("SELECT COALESCE(MAX(version), 0) FROM ") + MIGRATIONS_TABLE,
                     &newest, &error))
        return {BackupVerdict::Foreign, error};
    if (newest.empty() || std::atoll(newest.front().c_str()) < 1)
        return {BackupVerdict::Foreign, {}};
    if (std::atoll(newest.front().c_str()) > newestVersion) return {BackupVerdict::Newer, {}};
    return {};
}

}  // namespace korvela::host::sqlite
