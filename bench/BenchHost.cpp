#include "BenchHost.h"

#include <QDir>
#include <QFile>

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

BenchHost::BenchHost(const std::string& folder, const DataSetSize& size, std::uint64_t seed)
    : m_folder(folder + "/seed-" + std::to_string(seed)) {
    const QString root = QString::fromStdString(m_folder);
    host::HostOptions options;
    options.paths = host::HostPaths::under(root, root);
    options.migrations[db::DB_URL] = db::schemaMigrations();
    options.dialogs = std::make_shared<host::ScriptedDialogs>();
    options.process.exit = [](int) {};
    options.process.restart = [] {};
    const bool fresh = !QFile::exists(QString::fromStdString(dbFile()));
    m_host = std::make_unique<host::Host>(std::move(options));
    m_db = std::make_unique<db::Db>(m_host->bridge());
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
