// Sorted-table and key-value store costs: building and exporting a table,
// importing a file (which must not decompress anything), point reads with
// a cold and a warm block cache, and re-exporting after a few writes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "sevo/kv_store/mem_kv_store.h"

namespace sevo {
namespace {

std::string key_of(int64_t i) {
  char buf[32];
  snprintf(buf, sizeof buf, "block-key-%012lld", static_cast<long long>(i));
  return buf;
}

// Values shaped like change blocks: partly repetitive, partly random.
SharedBytes value_of(int64_t i, size_t len) {
  Bytes v(len);
  std::mt19937 rng(static_cast<uint32_t>(i));
  for (size_t k = 0; k < len; ++k) v[k] = k % 4 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(k);
  return SharedBytes(std::move(v));
}

MemKvStore filled_store(int64_t n, size_t value_len) {
  MemKvStore s;
  for (int64_t i = 0; i < n; ++i) s.set(support::as_bytes(key_of(i)), value_of(i, value_len));
  return s;
}

void BM_TableBuildAndExport(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    MemKvStore s = filled_store(n, 200);
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.export_all());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TableBuildAndExport)->Arg(1000)->Arg(20000);

void BM_Import(benchmark::State& state) {
  MemKvStore src = filled_store(state.range(0), 200);
  SharedBytes file = src.export_all();
  for (auto _ : state) {
    MemKvStore s;
    benchmark::DoNotOptimize(s.import_all(file));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_Import)->Arg(1000)->Arg(20000);

void BM_PointReadCold(benchmark::State& state) {
  const int64_t n = state.range(0);
  SharedBytes file = filled_store(n, 200).export_all();
  std::mt19937 rng(3);
  for (auto _ : state) {
    state.PauseTiming();
    MemKvStore s;  // a fresh table: every block is decoded on first use
    (void)s.import_all(file);
    std::string k = key_of(static_cast<int64_t>(rng() % n));
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.get(support::as_bytes(k)));
  }
}
BENCHMARK(BM_PointReadCold)->Arg(20000);

void BM_PointReadWarm(benchmark::State& state) {
  const int64_t n = state.range(0);
  MemKvStore s;
  (void)s.import_all(filled_store(n, 200).export_all());
  for (int64_t i = 0; i < n; ++i) (void)s.get(support::as_bytes(key_of(i)));
  std::mt19937 rng(3);
  for (auto _ : state) {
    std::string k = key_of(static_cast<int64_t>(rng() % n));
    benchmark::DoNotOptimize(s.get(support::as_bytes(k)));
  }
}
BENCHMARK(BM_PointReadWarm)->Arg(20000);

// A few writes into a large table: untouched blocks are copied as stored.
void BM_ExportAfterEdits(benchmark::State& state) {
  const int64_t n = 20000, edits = state.range(0);
  SharedBytes file = filled_store(n, 200).export_all();
  std::mt19937 rng(5);
  for (auto _ : state) {
    state.PauseTiming();
    MemKvStore s;
    (void)s.import_all(file);
    for (int64_t e = 0; e < edits; ++e) {
      int64_t i = static_cast<int64_t>(rng() % n);
      s.set(support::as_bytes(key_of(i)), value_of(i + 1, 200));
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.export_all());
  }
}
BENCHMARK(BM_ExportAfterEdits)->Arg(1)->Arg(10)->Arg(1000);

}  // namespace
}  // namespace sevo
