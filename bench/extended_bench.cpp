// Nanoseconds per operation of the software extended type beside the x87
// unit's (long double on x86), a billion operations in all: each benchmark
// runs kOperations of one kind, independent ones over a table of operands
// (throughput) or one chain of Horner steps as the sine's series runs them
// (latency: each product and sum waits for the one before).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "numbers/extended.h"
#include "numbers/soft_extended.h"

namespace sylvaxis::soft {
namespace {

constexpr int kTable = 1024;
// 125 million each: eight benchmarks, a billion operations.
constexpr int64_t kOperations = 125'000'000;
constexpr int64_t kRounds = kOperations / kTable;

// Operands of the sizes a tree's numbers take: about 1/1000 to 1000, both
// signs, full significands.
std::array<SoftExtended, kTable> Operands(uint64_t seed) {
  std::array<SoftExtended, kTable> values;
  uint64_t state = seed;
  for (SoftExtended& v : values) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint16_t exponent =
        static_cast<uint16_t>(16383 - 10 + static_cast<int>((state >> 40) % 20));
    const bool negative = (state >> 39) & 1;
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    v = FromBits({negative, exponent, state | (1ULL << 63)});
  }
  return values;
}

long double ToUnit(SoftExtended v) {
  long double x = 0;
  std::memcpy(&x, &v.significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&x) + 8, &v.top, 2);
  return x;
}

template <typename Value>
struct Table {
  std::array<Value, kTable> a;
  std::array<Value, kTable> b;
  std::array<Value, kTable> out;
};

Table<SoftExtended> SoftTable() {
  return {Operands(1), Operands(2), {}};
}
Table<long double> UnitTable() {
  SetArithmeticMode();
  Table<long double> t;
  const auto a = Operands(1);
  const auto b = Operands(2);
  for (int i = 0; i < kTable; ++i) {
    t.a[i] = ToUnit(a[i]);
    t.b[i] = ToUnit(b[i]);
  }
  return t;
}

template <typename Value, typename Op>
void Independent(benchmark::State& state, Table<Value> t, Op op) {
  for (auto _ : state) {
    for (int i = 0; i < kTable; ++i) t.out[i] = op(t.a[i], t.b[i]);
    benchmark::DoNotOptimize(t.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns/op"] = benchmark::Counter(
      static_cast<double>(kOperations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SoftAdd(benchmark::State& state) {
  Independent(state, SoftTable(), [](SoftExtended a, SoftExtended b) { return Add(a, b); });
}
void BM_UnitAdd(benchmark::State& state) {
  Independent(state, UnitTable(), [](long double a, long double b) { return a + b; });
}
void BM_SoftMultiply(benchmark::State& state) {
  Independent(state, SoftTable(), [](SoftExtended a, SoftExtended b) { return Multiply(a, b); });
}
void BM_UnitMultiply(benchmark::State& state) {
  Independent(state, UnitTable(), [](long double a, long double b) { return a * b; });
}
void BM_SoftDivide(benchmark::State& state) {
  Independent(state, SoftTable(), [](SoftExtended a, SoftExtended b) { return Divide(a, b); });
}
void BM_UnitDivide(benchmark::State& state) {
  Independent(state, UnitTable(), [](long double a, long double b) { return a / b; });
}

// sum = sum x r2 + c over the table's coefficients, r2 below 1 as the
// series has it: two operations a step, each on the last one's result.
template <typename Value, typename Step>
void Horner(benchmark::State& state, Table<Value> t, Value r2, Step step) {
  Value sum = t.a[0];
  for (auto _ : state) {
    for (int i = 0; i < kTable / 2; ++i) sum = step(sum, r2, t.b[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns/op"] = benchmark::Counter(
      static_cast<double>(kOperations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_SoftHorner(benchmark::State& state) {
  Horner(state, SoftTable(), FromBits({false, 16382, 0xC90FDAA22168C235ULL}),
         [](SoftExtended s, SoftExtended r2, SoftExtended c) { return Add(Multiply(s, r2), c); });
}
void BM_UnitHorner(benchmark::State& state) {
  Horner(state, UnitTable(), ToUnit(FromBits({false, 16382, 0xC90FDAA22168C235ULL})),
         [](long double s, long double r2, long double c) { return s * r2 + c; });
}

BENCHMARK(BM_SoftAdd)->Iterations(kRounds);
BENCHMARK(BM_UnitAdd)->Iterations(kRounds);
BENCHMARK(BM_SoftMultiply)->Iterations(kRounds);
BENCHMARK(BM_UnitMultiply)->Iterations(kRounds);
BENCHMARK(BM_SoftDivide)->Iterations(kRounds);
BENCHMARK(BM_UnitDivide)->Iterations(kRounds);
BENCHMARK(BM_SoftHorner)->Iterations(kRounds);
BENCHMARK(BM_UnitHorner)->Iterations(kRounds);

}  // namespace
}  // namespace sylvaxis::soft

BENCHMARK_MAIN();
