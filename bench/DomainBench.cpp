// The figures every screen recomputes, over the large generated data set held in memory.
#include <benchmark/benchmark.h>

#include "Allocation.h"
#include "Anchors.h"
#include "BenchHost.h"
#include "CostModel.h"
#include "DashboardFigures.h"
#include "Measure.h"
#include "Periods.h"
#include "Repositories.h"
#include "Snapshot.h"
#include "Stock.h"

using namespace korvela;

namespace {

// The large set, or KORVELA_BENCH_SCALE times it.
const domain::DataSnapshot& snapshot() {
    static const domain::DataSnapshot data = [] {
        const int scale = qEnvironmentVariableIntValue("KORVELA_BENCH_SCALE");
        return bench::loadSnapshot(scale > 1 ? bench::BenchHost::scaled(scale).db()
                                             : bench::BenchHost::large().db());
    }();
    return data;
}

const domain::DateRange ONE_YEAR{"2025-01-01", "2025-12-31"};

void BM_periodStats(benchmark::State& state) {
    const auto& data = snapshot();
    const auto range = state.range(0) ? domain::ALL_DATES : ONE_YEAR;
    for (auto _ : state) benchmark::DoNotOptimize(domain::periodStats(data, range));
}

void BM_productProfitability(benchmark::State& state) {
    const auto& data = snapshot();
    const auto range = state.range(0) ? domain::ALL_DATES : ONE_YEAR;
    for (auto _ : state) benchmark::DoNotOptimize(domain::productProfitability(data, range));
}

void BM_timeSeriesByDay(benchmark::State& state) {
    const auto& data = snapshot();
    const auto range = state.range(0) ? domain::ALL_DATES : ONE_YEAR;
    for (auto _ : state) benchmark::DoNotOptimize(domain::timeSeries(data, range, "day"));
}

void BM_timeSeriesByMonth(benchmark::State& state) {
    const auto& data = snapshot();
    const auto range = state.range(0) ? domain::ALL_DATES : ONE_YEAR;
    for (auto _ : state) benchmark::DoNotOptimize(domain::timeSeries(data, range, "month"));
}

void BM_buildMonthlySummary(benchmark::State& state) {
    const auto& data = snapshot();
    const auto range = state.range(0) ? domain::ALL_DATES : ONE_YEAR;
    for (auto _ : state) benchmark::DoNotOptimize(domain::buildMonthlySummary(data, range));
}

// The anchor: one plain loop over the same orders, lines and expenses.
void BM_plainLoop(benchmark::State& state) {
    const auto& data = snapshot();
    const auto range = state.range(0) ? domain::ALL_DATES : ONE_YEAR;
    for (auto _ : state) benchmark::DoNotOptimize(bench::plainLoop(data, range));
}

void BM_expenseBreakdown(benchmark::State& state) {
    const auto& data = snapshot();
    const auto range = state.range(0) ? domain::ALL_DATES : ONE_YEAR;
    for (auto _ : state) benchmark::DoNotOptimize(domain::buildExpenseBreakdown(data, range));
}

// One recompute of the dashboard as its page does it: period figures, month comparison,
// series, ranking (sorted by the default metric), breakdown and the draw position, on the
// last day of the data set. Arg 1: all dates; 0: one year.
void BM_dashboardRecompute(benchmark::State& state) {
    const auto& data = snapshot();
    const domain::FixedClock clock{domain::TimePoint{std::chrono::milliseconds{1767150000000}},
                                   std::chrono::hours{9}};  // 2025-12-31, Tokyo
    const std::string key = state.range(0) ? "all" : "1y";
    for (auto _ : state) {
        auto figures = screens::dashboardFigures(data, key, 1, clock);
        benchmark::DoNotOptimize(domain::sortRanking(std::move(figures.ranking), "netProfit"));
        benchmark::DoNotOptimize(figures);
    }
}

}  // namespace

BENCHMARK(BM_dashboardRecompute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_expenseBreakdown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Argument 0: one calendar year; 1: all dates.
BENCHMARK(BM_periodStats)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_productProfitability)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_timeSeriesByDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_timeSeriesByMonth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_buildMonthlySummary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
