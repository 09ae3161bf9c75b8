// Applying pulled changes against SQLite itself: 10,000 product upserts from another device
// applied with the real apply step (gate, tombstone and last-writer checks, one transaction
// each), next to the sqlite3 C API inserting the same rows one transaction per row into a
// database of the same schema and settings. Medians of fresh databases, runs interleaved.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchHost.h"
#include "Database.h"
#include "Measure.h"
#include "SqliteAnchor.h"
#include "Repositories.h"
#include "Schema.h"
#include "SyncApply.h"
#include "SyncMeta.h"

using namespace korvela;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int CHANGES = 10000;
const int RUNS = qEnvironmentVariableIsEmpty("KORVELA_BENCH_RUNS")
                     ? 5
                     : qEnvironmentVariableIntValue("KORVELA_BENCH_RUNS");

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A fresh migrated database in its own folder, with a product row as the triggers write it.
struct Fresh {
    QTemporaryDir dir;
    std::unique_ptr<host::Host> host = bench::BenchHost::openHost(dir.path().toStdString());
    db::Db db{host->bridge()};
};

std::vector<sync::CloudChange> changes() {
    Fresh f;
    db::createProduct(f.db, {.name = "template", .price = 1000});
    const Json row = Json::parse(
        f.db.select("SELECT payload FROM sync_outbox ORDER BY id DESC LIMIT 1")[0]["payload"]
            .get<std::string>());
    std::vector<sync::CloudChange> out;
    for (int i = 0; i < CHANGES; ++i) {
        Json payload = row;
        payload["id"] = 1000000 + i;
        payload["name"] = "p" + std::to_string(i);
        payload["updated_at"] = "2026-12-01T00:00:00.000Z";
        out.push_back({i + 1, "0123456789abcdef0123456789abcdef", "products",
                       std::to_string(1000000 + i), "upsert", payload, "2026-12-01T00:00:00.000Z"});
    }
    return out;
}

double applyOnce(const std::vector<sync::CloudChange>& all) {
    Fresh f;
    sync::ensureDeviceIdentity(f.db);
    const auto start = Clock::now();
    const sync::ApplyReport report = sync::applyRemoteChanges(f.db, all);
    const double took = ms(Clock::now() - start);
    if (report.applied != CHANGES) std::fprintf(stderr, "applied only %d\n", report.applied);
    return took;
}

// The same rows through the C API: one prepared INSERT, BEGIN/COMMIT around each row, with
// the capture triggers gated off as the apply step has them.
double sqliteOnce(const std::vector<sync::CloudChange>& all) {
    Fresh f;
    const std::string path = f.db.getDbFilePath();
    f.db.getDb()->close();
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    sqlite3_exec(handle,
                 "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; "
                 "INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')",
                 nullptr, nullptr, nullptr);
    const db::SyncTable* table = db::findSyncTable("products");
    std::string columns, marks;
    for (std::size_t i = 0; i < table->columns.size(); ++i) {
        columns += (i ? ", " : "") + std::string(table->columns[i]);
        marks += i ? ", ?" : "?";
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle,
                       ("INSERT INTO products (" + columns + ") VALUES (" + marks + ")").c_str(),
                       -1, &insert, nullptr);
    const auto start = Clock::now();
    for (const sync::CloudChange& c : all) {
        sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (std::size_t i = 0; i < table->columns.size(); ++i) {
            bench::bindJson(insert, int(i) + 1, c.payload[std::string(table->columns[i])]);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double took = ms(Clock::now() - start);
    sqlite3_finalize(insert);
    sqlite3_close(handle);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<sync::CloudChange> all = changes();
    std::vector<double> ours, anchor;
    for (int run = 0; run < RUNS; ++run) {
        anchor.push_back(sqliteOnce(all));
        ours.push_back(applyOnce(all));
    }
    const double a = bench::median(anchor), o = bench::median(ours);
    std::printf("apply %d pulled changes (median of %d)\n", CHANGES, RUNS);
    std::printf("  sqlite3, one transaction per row  %8.0f ms  %8.0f rows/s\n", a,
                CHANGES / a * 1000);
    std::printf("  apply step                        %8.0f ms  %8.0f rows/s\n", o,
                CHANGES / o * 1000);
    std::printf("  rate as a share of sqlite3's      %7.0f %%   (goal >= 50 %%)\n", a / o * 100);
    return 0;
}
