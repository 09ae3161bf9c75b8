#pragma once

#include <vector>

#include "Snapshot.h"

namespace korvela::db {
class Db;
}

// What the benchmarks share: the books as the data store holds them, and the measures.
namespace korvela::bench {

// Every list the figures and exports read, with unit costs and sold quantities.
domain::DataSnapshot loadSnapshot(db::Db& db);

double median(std::vector<double> values);
// The order lines of the books: the sale lines.
inline std::size_t lineCount(const std::vector<Order>& orders) {
    std::size_t n = 0;
    for (const Order& o : orders) n += o.items.size();
    return n;
}
// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
long statusKb(const char* field);

}  // namespace korvela::bench
