// Nanoseconds per call of the number conventions on the hot path of growth.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "numbers/extended.h"
#include "numbers/format_real.h"
#include "numbers/random.h"
#include "numbers/real48.h"

namespace sylvaxis {
namespace {

// Values of the sizes a tree's coordinates and radii take.
Extended Sample(int i) {
  return ExtendedFromInt(1 + i * 7919) / ExtendedFromInt(1000003) - ExtendedFromInt(i & 1);
}

void BM_FormatReal(benchmark::State& state) {
  SetArithmeticMode();
  char out[kFormattedRealLength];
  int i = 0;
  for (auto _ : state) {
    FormatReal(Sample(i++ & 1023), out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FormatReal);

// The formatter alone, on values formed beforehand: the same samples, and the
// stored Real48 coordinates that most of a record's numbers are.
void BM_FormatRealFormed(benchmark::State& state) {
  SetArithmeticMode();
  std::array<Extended, 1024> values;
  for (int i = 0; i < 1024; ++i) {
    values[i] = (i & 2) != 0 ? Sample(i) : LoadReal48(StoreReal48(Sample(i)));
  }
  char out[kFormattedRealLength];
  int i = 0;
  for (auto _ : state) {
    FormatReal(values[i++ & 1023], out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FormatRealFormed);

void BM_StoreReal48(benchmark::State& state) {
  SetArithmeticMode();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StoreReal48(Sample(i++ & 1023)));
}
BENCHMARK(BM_StoreReal48);

// Each stored value feeds the next calculation, as on the decisions' chain:
// the store's latency, not only its throughput.
void BM_StoreReal48Chained(benchmark::State& state) {
  SetArithmeticMode();
  // Up and down by about the same factor: the value wanders near 1/3.
  const Extended up = ExtendedFromInt(1000003) / ExtendedFromInt(1000000);
  const Extended down = ExtendedFromInt(999997) / ExtendedFromInt(1000000);
  Extended v = ExtendedFromInt(1) / ExtendedFromInt(3);
  for (auto _ : state) {
    v = LoadReal48(StoreReal48(raw::Multiply(v, up)));
    v = LoadReal48(StoreReal48(raw::Multiply(v, down)));
  }
  benchmark::DoNotOptimize(v);
}
BENCHMARK(BM_StoreReal48Chained);

void BM_RandomBelow(benchmark::State& state) {
  uint32_t randomSeed = 301275;
  for (auto _ : state) benchmark::DoNotOptimize(RandomBelow(randomSeed, 1571));
}
BENCHMARK(BM_RandomBelow);

void BM_SinCos(benchmark::State& state) {
  SetArithmeticMode();
  int i = 0;
  for (auto _ : state) {
    Extended x = Sample(i++ & 1023);
    benchmark::DoNotOptimize(SinCos(x));
  }
}
BENCHMARK(BM_SinCos);

// Angles as the benchmark tree's segments take them: about a third within
// pi/4 of zero, where nothing is reduced, in no order a branch could learn.
std::array<Extended, 1024> TreeAngles() {
  std::array<Extended, 1024> angles;
  uint64_t state = 1225;
  for (Extended& angle : angles) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    angle =
        ExtendedFromInt(static_cast<int64_t>((state >> 33) % 4801) - 2400) / ExtendedFromInt(1000);
  }
  return angles;
}

// Two angles a call, as the shaping takes them.
void BM_SinCosOfTwo(benchmark::State& state) {
  SetArithmeticMode();
  const std::array<Extended, 1024> angles = TreeAngles();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SinCos(angles[i & 1023], angles[(i + 1) & 1023]));
    i += 2;
  }
}
BENCHMARK(BM_SinCosOfTwo);

// The same pairs as two calls of one angle each.
void BM_SinCosTwoCalls(benchmark::State& state) {
  SetArithmeticMode();
  const std::array<Extended, 1024> angles = TreeAngles();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SinCos(angles[i & 1023]));
    benchmark::DoNotOptimize(SinCos(angles[(i + 1) & 1023]));
    i += 2;
  }
}
BENCHMARK(BM_SinCosTwoCalls);

}  // namespace
}  // namespace sylvaxis

BENCHMARK_MAIN();
