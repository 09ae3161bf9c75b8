// What a start costs on the large data set and on four times it, each next to its anchor:
// the full load in a fresh process and warm against the sqlite3 tool reading the same rows,
// memory after the load, the start of the real application to its dashboard painted with the
// books' figures, and the dashboard page's figure function against a plain loop over the same
// rows. Prints one table.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Allocation.h"
#include "Anchors.h"
#include "BenchHost.h"
#include "Clock.h"
#include "DashboardFigures.h"
#include "DataStore.h"
#include "Measure.h"
#include "Periods.h"
#include "WorkQueue.h"

using namespace korvela;

using bench::median;
using bench::statusKb;

namespace {

// An odd count gives the median one true middle sample: of five sorted values it takes index 5 / 2
// = 2.
constexpr int RUNS = 5;

// The statements of the full load (the sale lines are made from the orders in memory), as
// the sqlite3 tool runs them.
constexpr char CLI_SELECTS[] =
    "SELECT id, product_id, sku, name, category, variation, size, color, price, image_path, memo,"
    " sale_start_date, sale_end_date, is_active, archived_at, cost_method,"
    " break_even_initial_cost, created_at, updated_at FROM products WHERE archived_at IS NULL"
    " ORDER BY name;"
    "SELECT id, product_id, label, unit_amount, sort_order FROM product_cost_items"
    " ORDER BY product_id, sort_order, id;"
    "SELECT id, product_id, batch_name, quantity, note, produced_on, created_at, updated_at"
    " FROM production_batches ORDER BY id;"
    "SELECT bci.id, bci.batch_id, bci.label, bci.amount, bci.sort_order FROM batch_cost_items bci"
    " ORDER BY bci.sort_order, bci.id;"
    "SELECT count(*) AS n FROM orders;"
    "SELECT id, order_number, order_date, status, channel, payment_method, customer_name,"
    " shipping_income, discount, payment_fee, memo, created_at, updated_at FROM orders"
    " ORDER BY order_date DESC, id DESC;"
    "SELECT count(*) AS n FROM order_items;"
    "SELECT id, order_id, product_id, variant, quantity, unit_price FROM order_items"
    " ORDER BY order_id, id;"
    "SELECT e.id, e.expense_date, e.amount, e.category_id, e.payee, e.payment_method,"
    " e.product_id, e.batch_id, e.is_common, e.allocation_method, e.allocation_ratios,"
    " e.receipt_path, e.memo, e.created_at, e.updated_at, c.name AS category_name,"
    " c.kind AS category_kind FROM expenses e LEFT JOIN expense_categories c"
    " ON c.id = e.category_id ORDER BY e.expense_date DESC, e.id DESC;"
    "SELECT id, name, kind, is_system FROM expense_categories ORDER BY id;"
    "SELECT id, product_id, entry_date, type, quantity, note, created_at, updated_at"
    " FROM inventory_entries ORDER BY entry_date DESC, id DESC;"
    "SELECT id, draw_date, kind, amount, method, note, created_at, updated_at FROM draws"
    " ORDER BY draw_date DESC, id DESC;"
    "SELECT key, value FROM shared_settings;"
    "SELECT id, file_name, file_path, kind, size, created_at FROM backups"
    " ORDER BY created_at DESC;";

// One full load as the application's start does it, on `db`.
std::size_t fullLoad(db::Db& db, db::WorkQueue& reads, shell::DataStore*& store) {
    // The caller's pointer is replaced, so a repeated call first frees the books of the one before
    // and then loads into a new store. The first call passes null, which delete accepts.
    delete store;
    store = new shell::DataStore(db, reads);
    // The refresh is a coroutine, and waitFor spins an event loop until it ends. An application
    // object must therefore exist before this is called, in the child process too.
    QCoro::waitFor(store->refresh());
    const auto& d = store->data();
    return d.products.size() + d.orders.size() + bench::lineCount(d.orders) + d.expenses.size() +
           d.inventoryEntries.size() + d.draws.size();
}

// The child: a fresh process that loads the books and reports its memory.
int child(const std::string& folder) {
    // The books are opened in place, not on a copy, so this process and the sqlite3 tool read the
    // same database file.
    auto host = bench::BenchHost::openHost(folder);
    db::Db db(host->bridge());
    db::WorkQueue reads(2);
    shell::DataStore* store = nullptr;
    const std::size_t records = fullLoad(db, reads, store);
    // Four numbers in a fixed order, which measure() reads back with sscanf: records, resident kB,
    // peak kB and CPU milliseconds. std::clock counts the processor time of the whole process, so
    // 2,500,000 ticks at 1,000,000 a second print as 2500. Changing the order or the types means
    // changing the parser as well.
    std::printf("%zu %ld %ld %ld\n", records, statusKb("VmRSS:"), statusKb("VmHWM:"),
                static_cast<long>(std::clock() * 1000 / CLOCKS_PER_SEC));
    // _Exit does not flush stdio buffers, so without this the parent would get no numbers from its
    // pipe.
    std::fflush(stdout);
    std::_Exit(0);  // a start does not tear the books down again
}

// Wall time of one run of a program, from before it is launched until it has exited, so process
// creation and teardown count. With `out` the standard output is collected for the caller, without
// it the output goes to the null device. A failed run ends the whole benchmark, so no broken
// sample reaches a median.
double runMs(const QString& program, const QStringList& arguments, QByteArray* out = nullptr,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    // The tool still formats every row, but no time goes into piping that text to this process.
    if (!out) process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // False covers a program that could not be started as well as one still running after 120
    // seconds.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    // Read before the output is copied out, so that copy is not part of the sample.
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (out) *out = process.readAllStandardOutput();
    return ms;
}

// The real application, started on a copy of the set with setup done, until its dashboard
// has been painted with the books' figures (it says so on standard error).
double startMs(const QString& app, const QString& home) {
    // Both XDG folders point into `home`, which keeps the run on the prepared copy instead of the
    // user's own books. The offscreen platform lets it paint without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KORVELA_REPORT_STARTUP"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    // waitForReadyRead watches the current read channel, which is standard output by default; the
    // message awaited here comes on standard error.
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    process.start(app, {});
    QByteArray said;
    // The text is gathered across reads because the message can arrive in pieces. The 60 seconds
    // apply to each wait for more output, not to the whole start, and an application that exits
    // early also ends the wait.
    while (!said.contains("dashboard painted")) {
        if (!process.waitForReadyRead(60000)) {
            std::fprintf(stderr, "the application did not report its start: %s\n",
                         said.constData());
            std::exit(1);
        }
        said += process.readAllStandardError();
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // The application would go on running after its report. Waiting for its end keeps it from
    // overlapping the next timed start on the same files.
    process.kill();
    process.waitForFinished();
    return ms;
}

// Median wall time of `runs` calls of `work`, in milliseconds. `runs` must be at least 1, since
// median() reads an element of the list.
template <typename F>
double timeMs(F work, int runs) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return median(samples);
}

// What the dashboard page computes for a range: its own figure function.
void dashboard(const domain::DataSnapshot& data, const std::string& rangeKey) {
    static const domain::SystemClock clock;
    const screens::DashboardFigures f = screens::dashboardFigures(data, rangeKey, 1, clock);
    // The volatile store uses the stats, the series and the ranking, so the compiler cannot drop
    // the work that is being timed.
    volatile Yen sink = f.stats.netProfit + static_cast<Yen>(f.series.size() + f.ranking.size());
    (void)sink;
}

// Keeps a result from being optimized away.
void keep(Yen value) {
    volatile Yen sink = value;
    (void)sink;
}

// The ratio is ours divided by the anchor, so above 1 means slower than the anchor: 200 ms against
// 300 ms prints 1.50×.
void row(const char* what, double anchor, double ours, const char* unit) {
    std::printf("| %-44s | %10.1f %s | %10.1f %s | %6.2f× |\n", what, anchor, unit, ours, unit,
                ours / anchor);
}

// Measures one data set and prints its table: fresh loads beside the sqlite3 tool, warm loads in
// this process, starts of the application on a copy, then the figure functions on the store the
// warm loads left behind.
void measure(const char* label, bench::BenchHost& set, const QString& self, const QString& app) {
    const QString folder = QString::fromStdString(set.folder());
    const QString file = QString::fromStdString(set.dbFile());
    std::vector<double> fresh, cli, rss, peak, cpu;
    for (int i = 0; i < RUNS; ++i) {  // interleaved, so that both see the same machine
        QByteArray out;
        fresh.push_back(runMs(self, {QStringLiteral("--child"), folder}, &out));
        long records = 0, rssKb = 0, peakKb = 0, cpuMs = 0;
        std::sscanf(out.constData(), "%ld %ld %ld %ld", &records, &rssKb, &peakKb, &cpuMs);
        // The kernel's kB become MB here: 204800 prints as 200.0.
        rss.push_back(static_cast<double>(rssKb) / 1024);
        peak.push_back(static_cast<double>(peakKb) / 1024);
        cpu.push_back(static_cast<double>(cpuMs));
        cli.push_back(
            runMs(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-readonly"),
                                              file, QString::fromLatin1(CLI_SELECTS)}));
    }
    db::WorkQueue reads(2);
    shell::DataStore* store = nullptr;
    // An untimed load comes first, so the timed ones find the file already read. It also means
    // that each timed call includes freeing the previous store.
    fullLoad(set.db(), reads, store);
    const double warm = timeMs([&] { fullLoad(set.db(), reads, store); }, RUNS);

    std::vector<double> starts;
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/config/com.korvela.finance");
    // QFile::copy creates no folders, so the path must exist first. It has to agree with the
    // XDG_CONFIG_HOME that startMs() sets.
    QDir().mkpath(config);
    QFile::copy(file, config + QStringLiteral("/korvela-finance.db"));
    // Written to the copy only, so the shared data set keeps its own settings for later runs.
    QProcess::execute(QStringLiteral("sqlite3"),
                      {config + QStringLiteral("/korvela-finance.db"),
                       QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES"
                                      " ('companyName', 'KORVELA'), ('setupComplete', 'true')")});
    startMs(app, home.path());  // the first start may migrate or warm the file cache
    for (int i = 0; i < RUNS; ++i) starts.push_back(startMs(app, home.path()));

    // A reference into the store, valid until the delete at the end.
    const domain::DataSnapshot& data = store->data();
    const domain::DateRange year{"2025-01-01", "2025-12-31"};
    // More runs than for the loads, still odd: the median is the sixteenth of 31 sorted samples.
    constexpr int FIGURE_RUNS = 31;

    std::printf("\n%s: %zu orders, %zu lines, %zu expenses, %zu products\n", label,
                data.orders.size(), bench::lineCount(data.orders), data.expenses.size(),
                data.products.size());
    std::printf("| %-44s | %13s | %13s | %7s |\n", "what", "anchor", "ours", "ratio");
    row("full load, fresh process (vs sqlite3 tool)", median(cli), median(fresh), "ms");
    row("full load, warm (vs sqlite3 tool, fresh)", median(cli), warm, "ms");
    row("start to the dashboard painted (vs sqlite3)", median(cli), median(starts), "ms");
    std::printf("| %-44s | %13s | %10.1f MB | %7s |\n", "RSS after the load", "", median(rss), "");
    std::printf("| %-44s | %13s | %10.1f MB | %7s |\n", "peak RSS during the load", "",
                median(peak), "");
    std::printf("| %-44s | %13s | %10.1f ms | %7s |\n", "CPU of the fresh process", "", median(cpu),
                "");
    row("dashboard figures, all dates (vs loop)",
        timeMs([&] { keep(bench::plainLoop(data, domain::ALL_DATES)); }, FIGURE_RUNS),
        timeMs([&] { dashboard(data, "all"); }, FIGURE_RUNS), "ms");
    row("dashboard figures, one year (vs loop)",
        timeMs([&] { keep(bench::plainLoop(data, year)); }, FIGURE_RUNS),
        timeMs([&] { dashboard(data, "1y"); }, FIGURE_RUNS), "ms");
    std::fflush(stdout);
    // Deleted while `reads`, which the store was given, still exists, and after the last use of
    // `data`.
    delete store;
}

}  // namespace

// The same binary plays both parts: with --child and a folder it does one load and exits,
// otherwise it measures and launches itself for the fresh loads.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--child") return child(argv[2]);
    const QString self = QCoreApplication::applicationFilePath();
    const QString app = QStringLiteral(KORVELA_APP_BINARY);
    measure("large set", bench::BenchHost::large(), self, app);
    measure("four times the large set", bench::BenchHost::scaled(4), self, app);
    return 0;
}
