// Fractional-index generation and compact-value encode/decode.
#include <benchmark/benchmark.h>

#include "sevo/common/fractional_index.h"
#include "sevo/common/value.h"

namespace {

using sevo::FractionalIndex;
using sevo::SevoValue;

void BM_GenerateNEvenly(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    auto keys = FractionalIndex::generate_n_evenly(std::nullopt, std::nullopt, n);
    benchmark::DoNotOptimize(keys);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GenerateNEvenly)->Arg(16)->Arg(1024)->Arg(65536);

// Appending children one after another: each key follows the last.
void BM_AppendAfterLast(benchmark::State& state) {
  for (auto _ : state) {
    FractionalIndex last;
    for (int i = 0; i < state.range(0); ++i) last = *last.new_after();
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AppendAfterLast)->Arg(1024);

// Inserting repeatedly between two neighbours, the worst case for key length.
void BM_InsertBetweenNeighbours(benchmark::State& state) {
  for (auto _ : state) {
    FractionalIndex lo = *FractionalIndex().new_before(), hi;
    for (int i = 0; i < state.range(0); ++i) (i % 2 ? lo : hi) = *lo.new_between(hi);
    benchmark::DoNotOptimize(lo);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InsertBetweenNeighbours)->Arg(256);

// A document-like value: a list of maps holding text, numbers and flags.
SevoValue sample_value(int rows) {
  std::vector<SevoValue> list;
  for (int i = 0; i < rows; ++i) {
    list.push_back(SevoValue::map_from({{"title", "row " + std::to_string(i)},
                                        {"done", i % 3 == 0},
                                        {"weight", i * 0.5},
                                        {"order", i},
                                        {"tags", SevoValue(std::vector<SevoValue>{"a", "bb"})}}));
  }
  return SevoValue(std::move(list));
}

void BM_CompactEncode(benchmark::State& state) {
  SevoValue v = sample_value(static_cast<int>(state.range(0)));
  size_t bytes = v.to_compact_bytes().size();
  for (auto _ : state) {
    auto out = v.to_compact_bytes();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CompactEncode)->Arg(1000);

void BM_CompactDecode(benchmark::State& state) {
  auto bytes = sample_value(static_cast<int>(state.range(0))).to_compact_bytes();
  for (auto _ : state) {
    auto v = SevoValue::from_compact_bytes(bytes);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CompactDecode)->Arg(1000);

}  // namespace
