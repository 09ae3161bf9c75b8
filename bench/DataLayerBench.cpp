// Loads every list of the large generated data set through the application's data layer,
// next to the sqlite3 command-line tool selecting the same rows from the same file.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <future>
#include <memory>

#include "BenchHost.h"
#include "Database.h"
#include "Repositories.h"

using namespace korvela;

namespace {

// The queries each list function runs, as the sqlite3 tool gets them.
const std::vector<std::pair<const char*, const char*>> CLI_QUERIES = {
    {"listOrders",
     "SELECT * FROM orders ORDER BY order_date DESC, id DESC;"
     "SELECT id, order_id, product_id, variant, quantity, unit_price FROM order_items ORDER BY "
     "order_id, id;"},
    {"listSaleLines", "SELECT * FROM sales ORDER BY date DESC, id DESC;"},
    {"listExpenses",
     "SELECT e.*, c.name AS category_name, c.kind AS category_kind FROM expenses e"
     " LEFT JOIN expense_categories c ON c.id = e.category_id ORDER BY e.expense_date DESC, e.id "
     "DESC;"},
    {"loadProductBundle",
     "SELECT * FROM products WHERE archived_at IS NULL ORDER BY name;"
     "SELECT id, product_id, label, unit_amount, sort_order FROM product_cost_items ORDER BY "
     "product_id, sort_order, id;"
     "SELECT id, product_id, batch_name, quantity, note, created_at, updated_at FROM "
     "production_batches ORDER BY id;"
     "SELECT id, batch_id, label, amount, sort_order FROM batch_cost_items ORDER BY sort_order, "
     "id;"},
    {"listInventoryEntries", "SELECT * FROM inventory_entries ORDER BY entry_date DESC, id DESC;"},
};

// Calls `load` once per iteration with the same open database. `load` must take a db::Db& and
// return a row count, which both keeps the result in use and labels the report.
template <typename F>
void run(benchmark::State& state, F load) {
    // Fetched before the timed loop, so whatever the first call to large() has to set up is not
    // counted as loading.
    auto& env = bench::BenchHost::large();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = load(env.db());
        // Marks the count as used, so the optimizer cannot treat the load's result as dead.
        benchmark::DoNotOptimize(rows);
    }
    // Assigned once after the loop rather than added up, so the counter shows the rows of one
    // load, not the total over the iterations.
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_listOrders(benchmark::State& s) {
    run(s, [](db::Db& d) { return db::listOrders(d).size(); });
}
void BM_listSaleLines(benchmark::State& s) {
    run(s, [](db::Db& d) { return db::listSaleLines(d).size(); });
}
void BM_listExpenses(benchmark::State& s) {
    run(s, [](db::Db& d) { return db::listExpenses(d).size(); });
}
// The counter holds the products only; the rest of the bundle is loaded within the timed call but
// not counted.
void BM_loadProductBundle(benchmark::State& s) {
    run(s, [](db::Db& d) { return db::loadProductBundle(d).products.size(); });
}
void BM_listInventoryEntries(benchmark::State& s) {
    run(s, [](db::Db& d) { return db::listInventoryEntries(d).size(); });
}

// Every list at once, as the data store's full load issues them.
void BM_fullLoad(benchmark::State& s) {
    run(s, [](db::Db& d) {
        // launch::async forces a separate thread. With the default policy the work could be
        // deferred until get() and the lists would load one after another. Capturing `d` by
        // reference holds because the futures are waited for before this lambda ends.
        auto bundle = std::async(std::launch::async,
                                 [&] { return db::loadProductBundle(d).products.size(); });
        auto orders = std::async(std::launch::async, [&] { return db::listOrders(d).size(); });
        auto lines = std::async(std::launch::async, [&] { return db::listSaleLines(d).size(); });
        auto expenses = std::async(std::launch::async, [&] { return db::listExpenses(d).size(); });
        // These shorter lists run in turn on the calling thread while the four tasks are under
        // way.
        std::size_t rest = db::listExpenseCategories(d).size() +
                           db::listInventoryEntries(d).size() + db::listDraws(d).size() +
                           db::listSharedSettings(d).size() + db::listBackups(d).size();
        // get() waits for each task and rethrows what it threw, so an iteration ends only when the
        // slowest list is in.
        return bundle.get() + orders.get() + lines.get() + expenses.get() + rest;
    });
}

// What a start does now: every list in one read transaction (one snapshot), in turn. The
// sale lines are the orders' own lines: nothing more is made of them.
void BM_fullLoadOneSnapshot(benchmark::State& s) {
    run(s, [](db::Db& d) {
        // The sum is passed out through readTransaction. Without listSaleLines the rows counter is
        // lower than in BM_fullLoad by the number of sale lines.
        return d.readTransaction([&] {
            return db::loadProductBundle(d).products.size() + db::listOrders(d).size() +
                   db::listExpenses(d).size() + db::listExpenseCategories(d).size() +
                   db::listInventoryEntries(d).size() + db::listDraws(d).size() +
                   db::listSharedSettings(d).size() + db::listBackups(d).size();
        });
    });
}

// The number a quick sale takes: every order number is read. Arg: the data set's scale.
void BM_nextOrderNumber(benchmark::State& state) {
    // Only 1 and 4 are registered as arguments; another scale needs its own branch here, since the
    // value is not passed on to scaled().
    auto& env = state.range(0) == 1 ? bench::BenchHost::large() : bench::BenchHost::scaled(4);
    db::Db& db = env.db();
    for (auto _ : state) benchmark::DoNotOptimize(db::nextOrderNumber(db));
}

void BM_sqlite3Cli(benchmark::State& state) {
    auto& env = bench::BenchHost::large();
    // The argument is an index into CLI_QUERIES, so the DenseRange at the registration has to
    // cover exactly its entries: 0 to 4 for five.
    const auto& [name, sql] = CLI_QUERIES[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name);
    // The tool still formats every row, but the output is discarded. The measured time also
    // includes starting the shell and the tool and opening the file.
    const std::string command =
        "sqlite3 -batch -readonly '" + env.dbFile() + "' \"" + sql + "\" > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 failed");
    }
}

}  // namespace

// Wall-clock time is what counts here: BM_fullLoad works on other threads and BM_sqlite3Cli in
// another process, which the main thread's CPU time would miss.
BENCHMARK(BM_listOrders)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_listSaleLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_listExpenses)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_loadProductBundle)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_listInventoryEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_fullLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_fullLoadOneSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_nextOrderNumber)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sqlite3Cli)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

BENCHMARK_MAIN();
