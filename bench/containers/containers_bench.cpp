#include <benchmark/benchmark.h>

#include <random>

#include "sevo/containers/list_state.h"
#include "sevo/containers/map_state.h"
#include "sevo/containers/movable_list_state.h"
#include "sevo/containers/tree_state.h"

namespace sevo {
namespace {

const TreeParentId kRoot = TreeParentId::root();

TreeState wide_tree(size_t n) {
  TreeState s(ContainerIdx{}, 1);
  auto positions = FractionalIndex::generate_n_evenly(std::nullopt, std::nullopt, n);
  for (size_t i = 0; i < n; ++i) {
    (void)s.mov(TreeID{1, static_cast<Counter>(i)}, kRoot, IdFull{1, static_cast<Lamport>(i), static_cast<Counter>(i)},
                (*positions)[i], true);
  }
  return s;
}

// Moves among 10k siblings of one parent: each a checked move to a new place.
void BM_TreeMoveAmong10kChildren(benchmark::State& state) {
  TreeState s = wide_tree(10000);
  auto positions = FractionalIndex::generate_n_evenly(std::nullopt, std::nullopt, 10000);
  std::mt19937 rng(1);
  Lamport l = 20000;
  for (auto _ : state) {
    size_t k = rng() % 10000;
    auto r = s.mov(TreeID{1, static_cast<Counter>(rng() % 10000)}, kRoot, IdFull{2, l++, 0}, (*positions)[k], true);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_TreeMoveAmong10kChildren);

// Index of a child in a 10k child list, and the child at an index.
void BM_TreeChildIndexAt10k(benchmark::State& state) {
  TreeState s = wide_tree(10000);
  std::mt19937 rng(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.sibling_index_of(TreeID{1, static_cast<Counter>(rng() % 10000)}));
    benchmark::DoNotOptimize(s.get_children(kRoot)->sibling_at(rng() % 10000));
  }
}
BENCHMARK(BM_TreeChildIndexAt10k);

MovableListState movable_list(size_t n) {
  MovableListState s(ContainerIdx{});
  std::vector<SevoValue> values;
  for (size_t i = 0; i < n; ++i) values.push_back(SevoValue(static_cast<int64_t>(i)));
  RawOp ins{IdFull{1, 0, 0}, ContainerIdx{}, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_values(values), 0}}}};
  (void)s.apply_local_op(ins, Op{});
  return s;
}

void BM_MovableListLocalMove(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  MovableListState s = movable_list(n);
  std::mt19937 rng(3);
  Lamport l = static_cast<Lamport>(n);
  for (auto _ : state) {
    uint32_t from = static_cast<uint32_t>(rng() % n), to = static_cast<uint32_t>(rng() % n);
    IdLp elem = *s.get_elem_id_at(from, ListIndexKind::Op);
    RawOp mv{IdFull{2, l, static_cast<Counter>(l)}, ContainerIdx{}, RawOpContent{ListOp{ListMove{from, elem, to}}}};
    ++l;
    benchmark::DoNotOptimize(s.apply_local_op(mv, Op{}));
  }
}
BENCHMARK(BM_MovableListLocalMove)->Arg(1000)->Arg(10000);

void BM_MapSet100kKeys(benchmark::State& state) {
  std::vector<InternalString> keys;
  for (int i = 0; i < 100000; ++i) keys.emplace_back("key-" + std::to_string(i));
  for (auto _ : state) {
    MapState s(ContainerIdx{});
    Lamport l = 0;
    for (const InternalString& k : keys) s.insert(k, MapValue{SevoValue(int64_t{l}), l, 1}), ++l;
    benchmark::DoNotOptimize(s.present_count());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MapSet100kKeys)->Unit(benchmark::kMillisecond);

template <class State>
void snapshot_round_trip(benchmark::State& state, const State& s) {
  support::Bytes bytes;
  s.encode_snapshot(bytes);
  for (auto _ : state) {
    support::Bytes out;
    s.encode_snapshot(out);
    auto v = State::decode_value(out);
    auto back = State::decode_snapshot_fast(ContainerIdx{}, v->first, v->second);
    benchmark::DoNotOptimize(back);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_ListSnapshot10k(benchmark::State& state) {
  ListState s(ContainerIdx{});
  for (int i = 0; i < 10000; ++i) s.push(SevoValue(int64_t{i}), IdFull{1, static_cast<Lamport>(i), i});
  snapshot_round_trip(state, s);
}
BENCHMARK(BM_ListSnapshot10k)->Unit(benchmark::kMillisecond);

void BM_MovableListSnapshot10k(benchmark::State& state) { snapshot_round_trip(state, movable_list(10000)); }
BENCHMARK(BM_MovableListSnapshot10k)->Unit(benchmark::kMillisecond);

void BM_MapSnapshot10k(benchmark::State& state) {
  MapState s(ContainerIdx{});
  for (int i = 0; i < 10000; ++i) s.insert("key-" + std::to_string(i), MapValue{SevoValue(int64_t{i}), static_cast<Lamport>(i), 1});
  snapshot_round_trip(state, s);
}
BENCHMARK(BM_MapSnapshot10k)->Unit(benchmark::kMillisecond);

void BM_TreeSnapshot10k(benchmark::State& state) {
  TreeState s = wide_tree(10000);
  support::Bytes bytes;
  s.encode_snapshot(bytes);
  for (auto _ : state) {
    support::Bytes out;
    s.encode_snapshot(out);
    benchmark::DoNotOptimize(TreeState::decode_snapshot_fast(ContainerIdx{}, out, 1));
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_TreeSnapshot10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sevo
