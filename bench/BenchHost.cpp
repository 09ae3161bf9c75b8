/*
 * Opens a host and database over a generated data set, for benchmarks to share within a process.
 * The constructor looks for the database file in a folder named after the seed and fills it when
 * it is new or its order count is off. The static accessors keep their hosts until the process
 * ends.
 */
#include "BenchHost.h"

#include <QDir>
#include <QFile>

#include <map>

#include <chrono>
#include <cstdio>

#include "DialogService.h"
#include "Schema.h"

namespace korvela::bench {

BenchHost& BenchHost::large() {
    static BenchHost host(qEnvironmentVariableIsEmpty("KORVELA_BENCH_DATA")
                              ? std::string(KORVELA_BENCH_DATA_DIR)
                              : qEnvironmentVariable("KORVELA_BENCH_DATA").toStdString(),
                          DataSetSize{}, LARGE_SEED);
    return host;
}

BenchHost& BenchHost::scaled(int factor) {
    static std::map<int, std::unique_ptr<BenchHost>> hosts;
    auto& host = hosts[factor];
    // Factor 3 gives 150000 orders in the folder x3. If the constructor throws, the slot stays
    // null and the next call tries again.
    if (!host) {
        const std::string base = qEnvironmentVariableIsEmpty("KORVELA_BENCH_DATA")
                                     ? std::string(KORVELA_BENCH_DATA_DIR)
                                     : qEnvironmentVariable("KORVELA_BENCH_DATA").toStdString();
        const DataSetSize one;
        DataSetSize size{one.products * factor,         one.orders * factor,
                         one.orderLines * factor,       one.expenses * factor,
                         one.inventoryEntries * factor, one.draws * factor};
        host.reset(new BenchHost(base + "/x" + std::to_string(factor), size, LARGE_SEED));
    }
    return *host;
}

std::unique_ptr<host::Host> BenchHost::openHost(const std::string& folder) {
    const QString root = QString::fromStdString(folder);
    host::HostOptions options;
    options.paths = host::HostPaths::under(root, root);
    options.migrations[db::DB_URL] = db::schemaMigrations();
    options.dialogs = std::make_shared<host::ScriptedDialogs>();
    // Exit and restart requests do nothing, so the host cannot end the benchmark process.
    options.process.exit = [](int) {};
    options.process.restart = [] {};
    return std::make_unique<host::Host>(std::move(options));
}

BenchHost::BenchHost(const std::string& folder, const DataSetSize& size, std::uint64_t seed)
    : m_folder(folder + "/seed-" + std::to_string(seed)) {
    // Checked before the host and database are opened, since opening may create the file.
    const bool fresh = !QFile::exists(QString::fromStdString(dbFile()));
    m_host = openHost(m_folder);
    m_db = std::make_unique<db::Db>(m_host->bridge());
    // The order count stands for the whole set: the large one is reused when orders holds exactly
    // 50000 rows. A reused file skips generation and prints nothing.
    if (fresh || m_db->select("SELECT COUNT(*) AS n FROM orders")[0]["n"] != size.orders) {
        m_db->execInTransaction({{"DELETE FROM orders", Json::array()}});
        const auto start = std::chrono::steady_clock::now();
        generateDataSet(*m_db, size, seed);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::fprintf(stderr, "generated the data set (seed %llu) in %lld ms: %s\n",
                     static_cast<unsigned long long>(seed), static_cast<long long>(ms.count()),
                     dbFile().c_str());
    }
}

std::string BenchHost::dbFile() const {
    return m_folder + "/config/korvela-finance.db";
}

}  // namespace korvela::bench
