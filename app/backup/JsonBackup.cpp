#include "JsonBackup.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "ClosedBooks.h"
#include "Database.h"
#include "Dates.h"
#include "Format.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "Schema.h"

namespace korvela::backup {

const std::vector<std::string_view> JSON_BACKUP_TABLES = {
    "settings",           "expense_categories", "products", "product_cost_items",
    "production_batches", "batch_cost_items",   "orders",   "order_items",
    "expenses",           "inventory_entries",  "audit_log"};
// The register of journal exports goes along: after a move by JSON the same records are not
// exported twice.
const std::vector<std::string_view> JSON_BACKUP_OPTIONAL_TABLES = {
    "draws", "shared_settings", "journal_exports", "journal_written"};

namespace {

std::vector<std::string> columnsOf(db::Db& db, std::string_view table) {
    std::vector<std::string> columns;
    for (const Json& row : db.select("PRAGMA table_info(" + std::string(table) + ")"))
        columns.push_back(row.at("name").get<std::string>());
    return columns;
}

std::string tableLabel(std::string_view table) {
    return db::recordTableLabel(table);
}

struct TableRows {
    std::string table;
    std::vector<std::string> columns;
    const Json* rows = nullptr;
    // The closed books: rows of the file left out (by index), and the stored rows kept.
    std::set<std::size_t> dropped;
    Json kept = Json::array();
    std::vector<std::string> closedRows;  // the file's rows that differ from the filed ones

    std::int64_t restored() const {
        return std::int64_t(rows->size() - dropped.size() + kept.size());
    }
};

// The file as the restore will use it, every check done before any statement runs.
struct RestorePlan {
    std::vector<TableRows> tables;  // every table the restore replaces, file order kept
};

// A dated table of the closed books, and the lines that belong to its rows.
struct DatedTable {
    std::string_view table;
    const char* nameColumn;  // what the owner knows a row by, besides its day
    std::string_view lines;  // empty when none
    const char* parentColumn;
};
constexpr DatedTable DATED_TABLES[] = {
    {"orders", "order_number", "order_items", "order_id"},
    {"expenses", "payee", {}, nullptr},
    {"inventory_entries", nullptr, {}, nullptr},
    {"draws", nullptr, {}, nullptr},
    {"production_batches", "batch_name", "batch_cost_items", "batch_id"},
};

std::string textOf(const Json& row, const char* column) {
    const auto it = row.find(column);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool sameRow(Json a, Json b) {
    a.erase("updated_at");
    b.erase("updated_at");
    return a == b;
}

TableRows* findRows(RestorePlan& plan, std::string_view table) {
    for (TableRows& entry : plan.tables)
        if (entry.table == table) return &entry;
    return nullptr;
}

// Leaves the closed books as they are: the stored rows dated on or before the closing day
// stay, with their lines, and the file's rows of that time (or that would move a row out
// of it) are left out. The closing day itself stays too: a file cannot open the books.
void keepClosedBooks(db::Db& db, RestorePlan& plan) {
    const std::string closed = db::closedThrough(db);
    if (closed.empty()) return;
    for (const DatedTable& dated : DATED_TABLES) {
        TableRows* entry = findRows(plan, dated.table);
        if (!entry) continue;
        std::map<Json, Json> stored;  // by id
        for (Json& row : db.select("SELECT * FROM " + std::string(dated.table)))
            if (db::inClosedBooks(closed, db::dayOfRow(dated.table, row, db.clock()))) {
                entry->kept.push_back(row);
                stored.emplace(row["id"], std::move(row));
            }
        std::set<Json> parents;
        for (const auto& [id, row] : stored) parents.insert(id);
        for (std::size_t i = 0; i < entry->rows->size(); ++i) {
            const Json& row = (*entry->rows)[i];
            const Json id = row.value("id", Json());
            const auto filed = stored.find(id);
            const std::string day = db::dayOfRow(dated.table, row, db.clock());
            if (filed == stored.end() && !db::inClosedBooks(closed, day)) continue;
            entry->dropped.insert(i);
            parents.insert(id);
            if (filed != stored.end() &&
                sameRow(db::withLotDay(dated.table, row, db.clock()),
                        db::withLotDay(dated.table, filed->second, db.clock())))
                continue;
            const std::string name = dated.nameColumn ? textOf(row, dated.nameColumn) : "";
            entry->closedRows.push_back(
                tableLabel(dated.table) + (name.empty() ? "" : " " + name) + "（" +
                (domain::parseDate(day) ? domain::formatDateJa(day) : day) + "）");
        }
        TableRows* lines = dated.lines.empty() ? nullptr : findRows(plan, dated.lines);
        if (!lines) continue;
        for (std::size_t i = 0; i < lines->rows->size(); ++i)
            if (parents.contains((*lines->rows)[i].value(dated.parentColumn, Json())))
                lines->dropped.insert(i);
        for (Json& row : db.select("SELECT * FROM " + std::string(dated.lines) + " ORDER BY id"))
            if (stored.contains(row[dated.parentColumn])) lines->kept.push_back(std::move(row));
    }
    // What the closing day filed stays with it.
    if (TableRows* shared = findRows(plan, "shared_settings")) {
        const std::string filed(domain::FILED_BOOKS_KEY);
        for (std::size_t i = 0; i < shared->rows->size(); ++i) {
            const Json key = (*shared->rows)[i].value("key", Json());
            if (key == db::BOOKS_CLOSED_KEY || key == filed) shared->dropped.insert(i);
        }
        shared->kept = db.select("SELECT * FROM shared_settings WHERE key IN (?, ?)",
                                 Json::array({db::BOOKS_CLOSED_KEY, filed}));
    }
}

std::runtime_error malformed(const std::string& detail) {
    return std::runtime_error("JSONバックアップの形式が正しくありません（" + detail + "）");
}

RestorePlan planRestore(db::Db& db, const Json& backup) {
    if (!backup.is_object()) throw malformed("全体がオブジェクトではありません");
    const auto app = backup.find("app");
    if (app == backup.end() || !app->is_string() || app->get<std::string>() != JSON_BACKUP_APP)
        throw std::runtime_error("KORVELA Financeのバックアップファイルではありません");
    // A file of a later version may hold what this one cannot restore whole.
    if (const auto version = backup.find("schemaVersion"); version != backup.end()) {
        if (!version->is_number_integer() || version->get<std::int64_t>() < 1)
            throw malformed("「schemaVersion」が正しくありません");
        if (version->get<std::int64_t>() > JSON_BACKUP_SCHEMA_VERSION)
            throw std::runtime_error("このバックアップは新しいバージョンのアプリで作られています");
    }
    const auto tables = backup.find("tables");
    // A file without its tables must never read as "no rows": that would empty the books.
    if (tables == backup.end() || !tables->is_object())
        throw malformed("「tables」がオブジェクトではありません");
    // A table this version does not know would be dropped without a word.
    for (const auto& [name, rows] : tables->items())
        if (std::find(JSON_BACKUP_TABLES.begin(), JSON_BACKUP_TABLES.end(), name) ==
                JSON_BACKUP_TABLES.end() &&
            std::find(JSON_BACKUP_OPTIONAL_TABLES.begin(), JSON_BACKUP_OPTIONAL_TABLES.end(),
                      name) == JSON_BACKUP_OPTIONAL_TABLES.end())
            throw std::runtime_error("不明なテーブル「" + name + "」があります");

    RestorePlan plan;
    const auto take = [&](std::string_view table, bool required) {
        const auto rows = tables->find(std::string(table));
        if (rows == tables->end()) {
            if (required) throw malformed(tableLabel(table) + "がありません");
            return;
        }
        if (!rows->is_array()) throw malformed(tableLabel(table) + "が配列ではありません");
        TableRows entry{std::string(table), {}, &*rows};
        if (rows->empty()) {
            plan.tables.push_back(std::move(entry));
            return;
        }
        const std::vector<std::string> known = columnsOf(db, table);
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const Json& row = (*rows)[i];
            const std::string where = tableLabel(table) + "の" + std::to_string(i + 1) + "行目";
            if (!row.is_object()) throw malformed(where + "がオブジェクトではありません");
            for (const auto& [key, value] : row.items())
                if (std::find(known.begin(), known.end(), key) == known.end())
                    throw std::runtime_error(where + ": 不明な列「" + key + "」があります");
            if (const auto problem = db::recordProblem(table, row))
                throw std::runtime_error(where + ": " + *problem);
        }
        // Every column any row names, in the order they first appear.
        for (const Json& row : *rows)
            for (const auto& [key, value] : row.items())
                if (std::find(entry.columns.begin(), entry.columns.end(), key) ==
                    entry.columns.end())
                    entry.columns.push_back(key);
        plan.tables.push_back(std::move(entry));
    };
    for (std::string_view table : JSON_BACKUP_TABLES) take(table, true);
    for (std::string_view table : JSON_BACKUP_OPTIONAL_TABLES) take(table, false);
    keepClosedBooks(db, plan);
    return plan;
}

// COUNT(*) gives one row even for an empty table, so element 0 exists.
std::int64_t rowCount(db::Db& db, std::string_view table) {
    return db.select("SELECT COUNT(*) AS n FROM " + std::string(table))[0]["n"].get<std::int64_t>();
}

}  // namespace

Json parseJsonBackupText(const std::string& text) {
    // Deep nesting is refused while parsing, before it can exhaust a thread's stack.
    constexpr int MAX_DEPTH = 64;
    // The outermost value has depth 0, so 64 levels are accepted and the 65th is refused. The
    // exception thrown here is not a parse_error and passes the catch below unchanged. Returning
    // true keeps the value.
    const Json::parser_callback_t limit = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= MAX_DEPTH)
            throw std::runtime_error(
                "JSONバックアップの形式が正しくありません（入れ子が深すぎます）");
        return true;
    };
    try {
        return Json::parse(text, limit);
    } catch (const Json::parse_error& e) {
        // The line of the byte where reading stopped.
        const std::size_t at = std::min<std::size_t>(e.byte, text.size());
        const auto line = 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n');
        throw std::runtime_error("JSONファイルを読めません（" + std::to_string(line) +
                                 "行目付近が壊れています）");
    }
}

std::vector<JsonRestoreTable> checkJsonBackup(db::Db& db, const Json& backup) {
    const RestorePlan plan = planRestore(db, backup);
    std::vector<JsonRestoreTable> out;
    for (const TableRows& entry : plan.tables)
        out.push_back({entry.table, tableLabel(entry.table), rowCount(db, entry.table),
                       entry.restored(), entry.closedRows});
    return out;
}

Json buildJsonBackup(db::Db& db) {
    Json tables = Json::object();
    db.readTransaction([&] {
        for (std::string_view table : JSON_BACKUP_TABLES)
            tables[std::string(table)] = db.select("SELECT * FROM " + std::string(table));
        for (std::string_view table : JSON_BACKUP_OPTIONAL_TABLES)
            tables[std::string(table)] = db.select("SELECT * FROM " + std::string(table));
    });
    Json backup = Json::object();
    backup["app"] = JSON_BACKUP_APP;
    backup["schemaVersion"] = JSON_BACKUP_SCHEMA_VERSION;
    backup["exportedAt"] = db.nowIso();
    backup["tables"] = std::move(tables);
    return backup;
}

std::string jsonBackupText(const Json& backup) {
    // With its default settings dump throws on text that is not valid UTF-8, which ends the backup
    // before a file is written.
    return backup.dump(2);
}

void restoreJsonBackup(db::Db& db, const Json& backup) {
    db.writeTransaction([&] {
        // Planned inside: the closed books it keeps are the ones it writes back.
        const RestorePlan plan = planRestore(db, backup);
        const Json marker = db.select("SELECT COALESCE(MAX(id), 0) AS id FROM sync_outbox");
        const std::int64_t before = marker[0]["id"].get<std::int64_t>();
        for (auto it = JSON_BACKUP_TABLES.rbegin(); it != JSON_BACKUP_TABLES.rend(); ++it)
            db.exec("DELETE FROM " + std::string(*it));
        // Draws and shared settings only when the file has them (older files do not).
        for (const TableRows& entry : plan.tables)
            if (std::find(JSON_BACKUP_OPTIONAL_TABLES.begin(), JSON_BACKUP_OPTIONAL_TABLES.end(),
                          entry.table) != JSON_BACKUP_OPTIONAL_TABLES.end())
                db.exec("DELETE FROM " + entry.table);
        // Later than every delete captured above, and than now (2 ms: julianday keeps the
        // time to some tens of microseconds, and strftime cuts rather than rounds).
        const Json latest = db.select(
            "SELECT MAX(COALESCE((SELECT MAX(changed_at) FROM sync_outbox WHERE id > ?), ''), "
            "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) AS t",
            Json::array({before}));
        const std::string stamp =
            db.select("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', julianday(?) + 0.002 / 86400) AS t",
                      Json::array({latest[0]["t"]}))[0]["t"]
                .get<std::string>();
        for (const TableRows& entry : plan.tables) {
            if (entry.restored() == 0) continue;
            // Tables whose changes the sync triggers capture.
            const db::SyncTable* synced = db::findSyncTable(entry.table);
            for (const Json& row : entry.kept) {
                std::string columns, marks;
                Json params = Json::array();
                for (const auto& [column, value] : row.items()) {
                    columns += (columns.empty() ? "" : ", ") + column;
                    marks += marks.empty() ? "?" : ", ?";
                    params.push_back(synced && column == "updated_at" ? Json(stamp) : value);
                }
                try {
                    db.exec(
                        "INSERT INTO " + entry.table + " (" + columns + ") VALUES (" + marks + ")",
                        params);
                } catch (const std::exception& e) {
                    throw std::runtime_error("締め日以前の" + tableLabel(entry.table) +
                                             "を残せません（ファイルにない商品などを指します）: " +
                                             db::ownersText(e.what()));
                }
            }
            std::string sql = "INSERT INTO " + entry.table + " (";
            std::string marks;
            for (std::size_t i = 0; i < entry.columns.size(); ++i) {
                sql += (i ? ", " : "") + entry.columns[i];
                marks += i ? ", ?" : "?";
            }
            sql += ") VALUES (" + marks + ")";
            for (std::size_t i = 0; i < entry.rows->size(); ++i) {
                if (entry.dropped.contains(i)) continue;
                const Json& row = (*entry.rows)[i];
                Json params = Json::array();
                for (const std::string& column : entry.columns) {
                    if (synced && column == "updated_at") {
                        params.push_back(stamp);
                        continue;
                    }
                    const auto value = row.find(column);
                    params.push_back(value == row.end() ? Json() : *value);
                }
                try {
                    db.exec(sql, params);
                } catch (const std::exception& e) {
                    throw std::runtime_error(tableLabel(entry.table) + "の" +
                                             std::to_string(i + 1) +
                                             "行目を復元できません: " + db::ownersText(e.what()));
                }
            }
            if (entry.table == "orders" && std::find(entry.columns.begin(), entry.columns.end(),
                                                     "shop_order_name") == entry.columns.end())
                db::markEarlierShopImports(db);
            if (synced) {
                // The row is back: its delete would only make other devices drop it.
                db.exec(
                    "DELETE FROM sync_outbox WHERE id > ? AND op = 'delete' AND entity_table = ? "
                    "AND entity_id IN (SELECT CAST(" +
                        std::string(synced->key) + " AS TEXT) FROM " + entry.table + ")",
                    Json::array({before, entry.table}));
            }
        }
    });
}

}  // namespace korvela::backup
