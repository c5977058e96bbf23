// B-tree insert, query by measure and drain at 10^3..10^6 elements, and
// delta rope composition of many small deltas.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/delta/array_vec.h"
#include "sevo/delta/delta_rope.h"
#include "sevo/delta/string_slice.h"

namespace {

using sevo::btree::BTree;
using sevo::btree::Cursor;

// A list-state-like tree: each element counts 1.
using Counted = sevo::btree::CountTraits<std::uint64_t>;
constexpr auto count_of = sevo::btree::count_measure;

BTree<Counted> bulk(std::size_t n) {
  std::vector<std::uint64_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return BTree<Counted>::from_elements(v);
}

void BM_PushBack(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    BTree<Counted> t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(i);
    benchmark::DoNotOptimize(t.root_cache());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PushBack)->RangeMultiplier(10)->Range(1000, 1000000);

// Inserts at random positions, each found by a descent by count.
void BM_InsertAtRandomPositions(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::mt19937_64 rng(1);
    BTree<Counted> t;
    for (std::size_t i = 0; i < n; ++i) {
      auto q = t.query_by(rng() % (i + 1), count_of);
      t.insert_at(q ? q->cursor : Cursor{}, i);
    }
    benchmark::DoNotOptimize(t.root_cache());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertAtRandomPositions)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_BulkBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bulk(static_cast<std::size_t>(state.range(0))).root_cache());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BulkBuild)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_QueryByMeasure(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto t = bulk(n);
  std::mt19937_64 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(t.query_by(rng() % n, count_of));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryByMeasure)->RangeMultiplier(10)->Range(1000, 1000000);

// Empties a tree of n elements by draining ranges of 100 at random places.
void BM_Drain(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto t = bulk(n);
    std::mt19937_64 rng(3);
    state.ResumeTiming();
    while (!t.empty()) {
      std::size_t size = t.size();
      std::size_t from = rng() % size;
      std::size_t to = std::min(size, from + 100);
      Cursor a = t.query_by(from, count_of)->cursor;
      Cursor b = to == size ? Cursor{*t.last_leaf(), 1} : t.query_by(to, count_of)->cursor;
      benchmark::DoNotOptimize(t.drain(a, b));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Drain)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_IterateAll(benchmark::State& state) {
  auto t = bulk(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint64_t v : t) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IterateAll)->RangeMultiplier(10)->Range(1000, 1000000);

// A style map standing in for the text attribute.
struct NoStyle {
  bool is_empty() const { return true; }
  void compose(const NoStyle&) {}
  friend bool operator==(const NoStyle&, const NoStyle&) = default;
};
using TextRope = sevo::DeltaRope<sevo::StringSlice, NoStyle>;
using ListRope = sevo::DeltaRope<sevo::ArrayVec<int, 8>, sevo::ListDeltaMeta>;

// Composes n small edits (retain, insert a letter, sometimes delete) into
// one text delta, as typing accumulates into an event diff.
void BM_ComposeSmallTextDeltas(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::mt19937_64 rng(4);
    TextRope acc;
    std::uint64_t len = 1000;
    for (std::size_t i = 0; i < n; ++i) {
      TextRope d;
      d.push_retain(rng() % len);
      d.push_insert(sevo::StringSlice("x"));
      if (rng() % 4 == 0) d.push_delete(1);
      acc.compose(d);
      len = std::max<std::uint64_t>(len, acc.len()) + 1;
    }
    benchmark::DoNotOptimize(acc.len());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComposeSmallTextDeltas)->RangeMultiplier(10)->Range(100, 100000);

// The same for list deltas, with runs of values and moves.
void BM_ComposeSmallListDeltas(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::mt19937_64 rng(5);
    ListRope acc;
    std::uint64_t len = 1000;
    for (std::size_t i = 0; i < n; ++i) {
      ListRope d;
      d.push_retain(rng() % len);
      d.push_insert(sevo::ArrayVec<int, 8>{1, 2}, {rng() % 8 == 0});
      if (rng() % 3 == 0) d.push_delete(2);
      acc.compose(d);
      len = std::max<std::uint64_t>(len, acc.len()) + 2;
    }
    benchmark::DoNotOptimize(acc.len());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComposeSmallListDeltas)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace
