// Nanoseconds per segment of the decisions alone, the one stage that no
// thread can share: the benchmark tree's every segment planned in batches,
// as the grower plans them, with nothing placed or written.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "growth/decisions.h"
#include "numbers/random.h"
#include "params/parameter_file.h"

namespace sylvaxis {
namespace {

void BM_DecideBenchmarkTree(benchmark::State& state) {
  SetArithmeticMode();
  TreeParameters params;
  char program[] = "sylvaxis";
  char file[] = SYLVAXIS_BENCH_TREE;
  char* argv[] = {program, file, nullptr};
  Console console;
  LoadParameters(console, params, 2, argv);
  CheckParameters(params);
  uint32_t randomSeed = 0;
  DeriveQuantities(params, randomSeed);
  const uint32_t seed = randomSeed;
  constexpr int kBatch = 512;
  const auto plans = std::make_unique<SegmentPlan[]>(kBatch);
  int64_t segments = 0;
  for (auto _ : state) {
    randomSeed = seed;
    Decisions decisions(params, randomSeed, params.startlength, Real48{}, Real48{},
                        params.branches);
    std::optional<RecordFault> fault;
    while (!decisions.finished) {
      segments += DecideSegments(decisions, plans.get(), kBatch, fault);
      benchmark::DoNotOptimize(plans[0]);
    }
  }
  state.counters["ns/segment"] = benchmark::Counter(
      static_cast<double>(segments), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["segments"] =
      static_cast<double>(segments) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecideBenchmarkTree)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
}  // namespace sylvaxis

BENCHMARK_MAIN();
