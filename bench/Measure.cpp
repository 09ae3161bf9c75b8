/*
 * Builds a books snapshot straight from the repositories, without a data store, and supplies the
 * median and process-memory readings that the benchmarks report.
 */
#include "Measure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "CostModel.h"
#include "Repositories.h"
#include "Stock.h"

namespace korvela::bench {

domain::DataSnapshot loadSnapshot(db::Db& db) {
    domain::DataSnapshot s;
    db::ProductBundle bundle = db::loadProductBundle(db);
    // Costs are worked out before the bundle's maps are moved away below; a product without cost
    // items or batches gets an empty list from operator[].
    for (const Product& p : bundle.products)
        s.unitCosts[p.id] = domain::productUnitCost(p.costMethod, bundle.costItemsByProduct[p.id],
                                                    bundle.batchesByProduct[p.id]);
    s.products = std::move(bundle.products);
    s.costItemsByProduct = std::move(bundle.costItemsByProduct);
    s.batchesByProduct = std::move(bundle.batchesByProduct);
    s.orders = db::listOrders(db);
    s.soldByProduct = domain::soldQuantities(s.orders);
    s.expenses = db::listExpenses(db);
    s.draws = db::listDraws(db);
    return s;
}

// Sorts its own copy. An even count yields the upper middle value (1, 2, 3, 4 gives 3), and the
// list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns 0 when no line starts with `field`.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

}  // namespace korvela::bench
