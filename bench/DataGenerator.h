#pragma once

#include <cstdint>

namespace korvela::db {
class Db;
}

namespace korvela::bench {

// How much to generate. The defaults are the large data set of the benchmarks.
struct DataSetSize {
    int products = 300;
    int orders = 50000;
    int orderLines = 75000;  // at least one line per order
    int expenses = 15000;
    int inventoryEntries = 5000;
    int draws = 600;
};

// Fills a freshly migrated database with a deterministic data set: the same seed gives
// the same rows. Rows are written with the apply gate closed, so the outbox stays empty
// as on a device that has synced everything.
void generateDataSet(db::Db& db, const DataSetSize& size, std::uint64_t seed);

}  // namespace korvela::bench
