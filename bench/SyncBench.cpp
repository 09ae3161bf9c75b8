// A first catch-up of an empty device on the large data set: the change log a device sends
// when it makes those books (each order, product and lot first without and then with its
// lines, and each line's own marked change), applied with the real apply step, 500 changes a
// page, one transaction per page with the cursor. Next to it the sqlite3 C API inserts the
// same rows in one transaction into a database of the same schema. Only the apply is timed:
// not the network, not the JSON parse of a page. Medians of fresh databases, runs interleaved.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchHost.h"
#include "Database.h"
#include "Measure.h"
#include "Schema.h"
#include "SqliteAnchor.h"
#include "SyncApply.h"
#include "SyncMeta.h"
#include "SyncOps.h"

using namespace korvela;
using Clock = std::chrono::steady_clock;

namespace {

const int RUNS = qEnvironmentVariableIsEmpty("KORVELA_BENCH_RUNS")
                     ? 3
                     : qEnvironmentVariableIntValue("KORVELA_BENCH_RUNS");
constexpr char OTHER[] = "0123456789abcdef0123456789abcdef";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Parents before what refers to them, as a device's log has them.
const char* const TABLE_ORDER[] = {
    "expense_categories", "products", "product_cost_items", "production_batches",
    "batch_cost_items",   "orders",   "order_items",        "expenses",
    "inventory_entries",  "draws",    "shared_settings"};

struct Change {
    std::string table;
    std::string id;
    std::string payload;  // as pulled: JSON text
};

struct Source {
    std::vector<Change> log;
    std::vector<std::pair<std::string, Json>> rows;  // table, its rows as stored
    std::int64_t rowCount = 0;
};

Json selectAll(db::Db& db, const db::SyncTable& table) {
    std::string columns;
    for (std::string_view c : table.columns)
        columns += (columns.empty() ? "" : ", ") + std::string(c);
    return db.select("SELECT " + columns + " FROM " + std::string(table.name) + " ORDER BY " +
                     std::string(table.key));
}

Source readSource(db::Db& db) {
    Source source;
    std::map<std::string, std::map<Json, Json>> linesOf;  // child table → parent id → lines
    for (const char* name : TABLE_ORDER) {
        const db::SyncTable& table = *db::findSyncTable(name);
        Json rows = selectAll(db, table);
        source.rowCount += std::int64_t(rows.size());
        source.rows.emplace_back(name, rows);
    }
    for (const db::OwnedLines& o : db::OWNED_LINES)
        for (const auto& [name, rows] : source.rows)
            if (name == o.child)
                for (const Json& row : rows) {
                    Json& list = linesOf[std::string(o.child)][row[std::string(o.parentColumn)]];
                    if (list.is_null()) list = Json::array();
                    list.push_back(row);
                }
    for (const auto& [name, rows] : source.rows) {
        if (db::isOwnedLineTable(name)) continue;  // sent beside their parent below
        const db::SyncTable& table = *db::findSyncTable(name);
        const db::OwnedLines* owned = db::ownedLinesOf(name);
        for (const Json& row : rows) {
            const std::string id =
                row[std::string(table.key)].is_string()
                    ? row[std::string(table.key)].get<std::string>()
                    : std::to_string(row[std::string(table.key)].get<std::int64_t>());
            if (!owned) {
                source.log.push_back({name, id, row.dump()});
                continue;
            }
            Json first = row;
            first[db::LINES_KEY] = Json::array();
            source.log.push_back({name, id, first.dump()});
            const auto& byParent = linesOf[std::string(owned->child)];
            const auto it = byParent.find(row["id"]);
            const Json lines = it == byParent.end() ? Json::array() : it->second;
            for (const Json& line : lines) {
                Json marked = line;
                marked[db::VIA_PARENT_KEY] = 1;
                source.log.push_back({std::string(owned->child),
                                      std::to_string(line["id"].get<std::int64_t>()),
                                      marked.dump()});
            }
            Json last = row;
            last[db::LINES_KEY] = lines;
            source.log.push_back({name, id, last.dump()});
        }
    }
    return source;
}

struct Fresh {
    QTemporaryDir dir;
    std::unique_ptr<host::Host> host = bench::BenchHost::openHost(dir.path().toStdString());
    db::Db db{host->bridge()};
};

std::int64_t rowsIn(db::Db& db) {
    std::int64_t n = 0;
    for (const char* name : TABLE_ORDER)
        n +=
            db.select(std::string("SELECT COUNT(*) AS n FROM ") + name)[0]["n"].get<std::int64_t>();
    return n;
}

// The device's side of a pull, page by page; the JSON of each page is parsed before its clock.
double applyOnce(const Source& source, std::int64_t& landed, std::size_t& failures) {
    Fresh f;
    sync::ensureDeviceIdentity(f.db);
    double took = 0;
    failures = 0;
    sync::CatchUp catchUp;  // a new device: the pull starts at the first change
    for (std::size_t at = 0; at < source.log.size(); at += sync::PULL_PAGE) {
        std::vector<sync::CloudChange> page;
        const std::size_t end = std::min(source.log.size(), at + sync::PULL_PAGE);
        for (std::size_t i = at; i < end; ++i) {
            const Change& c = source.log[i];
            page.push_back({std::int64_t(i + 1), OTHER, c.table, c.id, "upsert",
                            Json::parse(c.payload), "2026-12-01T00:00:00.000Z"});
        }
        const auto start = Clock::now();
        const sync::ApplyReport report =
            sync::applyRemoteChanges(f.db, page, std::int64_t(end), &catchUp);
        took += ms(Clock::now() - start);
        failures += report.failures.size();
        if (!report.failures.empty() && failures == report.failures.size())
            std::fprintf(stderr, "first failure: %s\n", report.failures.front().c_str());
    }
    landed = rowsIn(f.db);
    return took;
}

// The same rows through the C API: one prepared INSERT per table, one transaction, with the
// capture triggers gated off as the apply step has them.
double sqliteOnce(const Source& source) {
    Fresh f;
    const std::string path = f.db.getDbFilePath();
    f.db.getDb()->close();
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    sqlite3_exec(handle,
                 "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; "
                 "INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')",
                 nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& [name, rows] : source.rows) {
        const db::SyncTable& table = *db::findSyncTable(name);
        std::string columns, marks;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            columns += (i ? ", " : "") + std::string(table.columns[i]);
            marks += i ? ", ?" : "?";
        }
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            handle,
            ("INSERT OR REPLACE INTO " + name + " (" + columns + ") VALUES (" + marks + ")")
                .c_str(),
            -1, &insert, nullptr);
        for (const Json& row : rows) {
            for (std::size_t i = 0; i < table.columns.size(); ++i)
                bench::bindJson(insert, int(i) + 1, row[std::string(table.columns[i])]);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::fprintf(stderr, "anchor: %s\n", sqlite3_errmsg(handle));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    const double took = ms(Clock::now() - start);
    sqlite3_close(handle);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Source source = readSource(bench::BenchHost::large().db());
    std::vector<double> ours, anchor;
    std::int64_t landed = 0;
    std::size_t failures = 0;
    for (int run = 0; run < RUNS; ++run) {
        anchor.push_back(sqliteOnce(source));
        ours.push_back(applyOnce(source, landed, failures));
    }
    const double a = bench::median(anchor), o = bench::median(ours);
    const double rows = double(source.rowCount);
    std::printf("first catch-up of the large set: %lld rows from %zu changes (median of %d)\n",
                static_cast<long long>(source.rowCount), source.log.size(), RUNS);
    std::printf("  sqlite3, the rows in one transaction  %8.0f ms  %8.0f rows/s\n", a,
                rows / a * 1000);
    std::printf("  apply step, a transaction per page    %8.0f ms  %8.0f rows/s\n", o,
                rows / o * 1000);
    std::printf("  rate as a share of sqlite3's          %7.0f %%   (goal >= 50 %%)\n",
                a / o * 100);
    if (landed != source.rowCount || failures > 0)
        std::printf("  !! %lld rows landed of %lld, %zu changes refused\n",
                    static_cast<long long>(landed), static_cast<long long>(source.rowCount),
                    failures);
    return 0;
}
