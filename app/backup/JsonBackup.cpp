#include "JsonBackup.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "Database.h"
#include "RowLimits.h"
#include "Schema.h"

namespace korvela::backup {

const std::vector<std::string_view> JSON_BACKUP_TABLES = {
    "settings",           "expense_categories", "products", "product_cost_items",
    "production_batches", "batch_cost_items",   "orders",   "order_items",
    "expenses",           "inventory_entries",  "audit_log"};

namespace {

std::vector<std::string> columnsOf(db::Db& db, std::string_view table) {
    std::vector<std::string> columns;
    for (const Json& row : db.select("PRAGMA table_info(" + std::string(table) + ")"))
        columns.push_back(row.at("name").get<std::string>());
    return columns;
}

// A table as the owner knows it, for messages about a file's rows.
std::string tableLabel(std::string_view table) {
    static const std::map<std::string_view, std::string_view> labels = {
        {"settings", "設定"},
        {"expense_categories", "経費カテゴリー"},
        {"products", "商品"},
        {"product_cost_items", "商品原価"},
        {"production_batches", "生産ロット"},
        {"batch_cost_items", "ロットのコスト"},
        {"orders", "注文"},
        {"order_items", "注文明細"},
        {"expenses", "経費"},
        {"inventory_entries", "在庫の動き"},
        {"audit_log", "操作履歴"},
        {"draws", "ねん出"}};
    const auto it = labels.find(table);
    return "「" + std::string(it != labels.end() ? it->second : table) + "」";
}

struct TableRows {
    std::string table;
    std::vector<std::string> columns;
    const Json* rows = nullptr;
};

}  // namespace

Json buildJsonBackup(db::Db& db) {
    Json tables = Json::object();
    db.readTransaction([&] {
        for (std::string_view table : JSON_BACKUP_TABLES)
            tables[std::string(table)] = db.select("SELECT * FROM " + std::string(table));
    });
    Json backup = Json::object();
    backup["app"] = JSON_BACKUP_APP;
    backup["schemaVersion"] = 1;
    backup["exportedAt"] = db.nowIso();
    backup["tables"] = std::move(tables);
    return backup;
}

std::string jsonBackupText(const Json& backup) {
    return backup.dump(2);
}

void restoreJsonBackup(db::Db& db, const Json& backup) {
    if (!backup.is_object()) throw std::runtime_error("JSONバックアップの形式が正しくありません");
    const auto app = backup.find("app");
    if (app == backup.end() || !app->is_string() || app->get<std::string>() != JSON_BACKUP_APP)
        throw std::runtime_error("KORVELA Financeのバックアップファイルではありません");
    const Json empty = Json::object();
    const auto tablesIt = backup.find("tables");
    const Json& tables = tablesIt != backup.end() && tablesIt->is_object() ? *tablesIt : empty;

    // Every key checked before any statement runs.
    std::vector<TableRows> plan;
    for (std::string_view table : JSON_BACKUP_TABLES) {
        const auto rows = tables.find(std::string(table));
        if (rows == tables.end() || !rows->is_array() || rows->empty()) continue;
        if (!rows->front().is_object())
            throw std::runtime_error("JSONバックアップの形式が正しくありません");
        const std::vector<std::string> known = columnsOf(db, table);
        TableRows entry{std::string(table), {}, &*rows};
        for (const auto& [key, value] : rows->front().items()) {
            if (std::find(known.begin(), known.end(), key) == known.end())
                throw std::runtime_error("no such column: " + std::string(table) + "." + key);
            entry.columns.push_back(key);
        }
        for (std::size_t i = 0; i < rows->size(); ++i)
            if (const auto problem = db::rowLimitProblem(table, (*rows)[i]))
                throw std::runtime_error(tableLabel(table) + "の" + std::to_string(i + 1) +
                                         "行目: " + *problem);
        plan.push_back(std::move(entry));
    }

    db.writeTransaction([&] {
        const Json marker = db.select("SELECT COALESCE(MAX(id), 0) AS id FROM sync_outbox");
        const std::int64_t before = marker[0]["id"].get<std::int64_t>();
        for (auto it = JSON_BACKUP_TABLES.rbegin(); it != JSON_BACKUP_TABLES.rend(); ++it)
            db.exec("DELETE FROM " + std::string(*it));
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
        for (const TableRows& entry : plan) {
            // Tables whose changes the sync triggers capture.
            const bool synced = db::findSyncTable(entry.table) != nullptr;
            std::string sql = "INSERT INTO " + entry.table + " (";
            std::string marks;
            for (std::size_t i = 0; i < entry.columns.size(); ++i) {
                sql += (i ? ", " : "") + entry.columns[i];
                marks += i ? ", ?" : "?";
            }
            sql += ") VALUES (" + marks + ")";
            for (const Json& row : *entry.rows) {
                if (!row.is_object())
                    throw std::runtime_error("JSONバックアップの形式が正しくありません");
                Json params = Json::array();
                for (const std::string& column : entry.columns) {
                    if (synced && column == "updated_at") {
                        params.push_back(stamp);
                        continue;
                    }
                    const auto value = row.find(column);
                    params.push_back(value == row.end() ? Json() : *value);
                }
                db.exec(sql, params);
            }
            if (synced) {
                // The row is back: its delete would only make other devices drop it.
                db.exec(
                    "DELETE FROM sync_outbox WHERE id > ? AND op = 'delete' AND entity_table = ? "
                    "AND entity_id IN (SELECT CAST(id AS TEXT) FROM " +
                        entry.table + ")",
                    Json::array({before, entry.table}));
            }
        }
    });
}

}  // namespace korvela::backup
