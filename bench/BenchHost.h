#pragma once

#include <QTemporaryDir>

#include <memory>
#include <string>

#include "DataGenerator.h"
#include "Database.h"
#include "Host.h"

namespace korvela::bench {

inline constexpr std::uint64_t LARGE_SEED = 20261214;

// A host and data layer on the large generated data set. The file is generated once
// per build folder and reused (KORVELA_BENCH_DATA names another folder).
class BenchHost {
public:
    static BenchHost& large();
    // The large set's sizes times `factor`, generated once into a folder of its own.
    static BenchHost& scaled(int factor);
    // A host over an already generated set, as a fresh process would open it.
    static std::unique_ptr<host::Host> openHost(const std::string& folder);

    db::Db& db() { return *m_db; }
    std::string dbFile() const;
    const std::string& folder() const { return m_folder; }

private:
    BenchHost(const std::string& folder, const DataSetSize& size, std::uint64_t seed);

    std::string m_folder;
    std::unique_ptr<host::Host> m_host;
    std::unique_ptr<db::Db> m_db;
};

}  // namespace korvela::bench
