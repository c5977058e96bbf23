// Speed of the op log's hot paths: one peer typing, the first lookup on a
// large stored history, and common-ancestor search on deep histories with
// many peers.
#include <benchmark/benchmark.h>

#include <random>

#include "sevo/oplog/oplog.h"

namespace sevo {
namespace {

// Appends one local change of one text op, as a typing peer's commit does.
void commit_char(OpLog& oplog, PeerID peer, const ContainerID& text) {
  Change c;
  c.id = oplog.next_id(peer);
  c.deps = oplog.dag().frontiers();
  c.lamport = *oplog.dag().get_change_lamport_from_deps(c.deps);
  c.push_op(oplog.arena().convert_single_op(
      text, c.id.counter,
      RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str("a"), static_cast<size_t>(c.id.counter)}}}));
  oplog.dag().set_pending_txn_node(std::make_shared<const AppDagNodeInner>(peer, c.id.counter, c.lamport, c.deps, 1));
  oplog.dag().advance_version_for_txn(c.id_last(), c.deps);
  oplog.insert_new_change(std::move(c), true);
}

void BM_OnePeerTyping(benchmark::State& state) {
  OpLog oplog{SharedArena(), Configure()};
  ContainerID text = ContainerID::root("t", ContainerType::Text);
  for (auto _ : state) commit_char(oplog, 1, text);
  state.counters["dag_nodes"] = static_cast<double>(oplog.dag().total_parsed_dag_node());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OnePeerTyping);

// A history of `changes` changes by peers taking turns, so that every change
// is its own graph node.
OpLog& alternating_history(int changes) {
  static std::map<int, std::unique_ptr<OpLog>> cache;
  auto& slot = cache[changes];
  if (!slot) {
    slot = std::make_unique<OpLog>(SharedArena(), Configure());
    ContainerID text = ContainerID::root("t", ContainerType::Text);
    for (int i = 0; i < changes; ++i) commit_char(*slot, 1 + i % 2, text);
  }
  return *slot;
}

// Opening a stored history parses nothing; the first lookup parses the
// blocks it needs. The latest op costs one block, the oldest all of them.
void BM_FirstLookupOnStoredHistory(benchmark::State& state) {
  OpLog& full = alternating_history(static_cast<int>(state.range(0)));
  bool deep = state.range(1) != 0;
  ID target = deep ? ID{1, 0} : ID{1, full.dag().vv().get_or_zero(1) - 1};
  for (auto _ : state) {
    AppDag lazy(full.change_store().share());
    lazy.set_loaded_version(full.dag().vv(), full.dag().frontiers(), full.dag().vv());
    benchmark::DoNotOptimize(lazy.get_lamport(target));
  }
}
BENCHMARK(BM_FirstLookupOnStoredHistory)->Args({100000, 0})->Args({100000, 1})->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

// Many peers, deep history, frequent merges; the search runs between the
// heads of two peers that went apart a few hundred changes ago.
struct ManyPeers {
  std::unique_ptr<OpLog> oplog = std::make_unique<OpLog>(SharedArena(), Configure());
  Frontiers a, b;
};

ManyPeers& many_peer_history(int peers, int changes) {
  static std::map<std::pair<int, int>, std::unique_ptr<ManyPeers>> cache;
  auto& slot = cache[{peers, changes}];
  if (slot) return *slot;
  slot = std::make_unique<ManyPeers>();
  OpLog& log = *slot->oplog;
  ContainerID text = ContainerID::root("t", ContainerType::Text);
  std::mt19937 rng(1);
  int split = changes - 400;
  std::vector<Frontiers> branch(2);
  for (int i = 0; i < changes; ++i) {
    PeerID peer = 1 + rng() % peers;
    Change c;
    c.id = log.next_id(peer);
    if (i < split) {
      c.deps = log.dag().frontiers();
      if (c.deps.size() > 3) c.deps.keep_one();
      if (c.id.counter > 0) c.deps.push(ID{peer, c.id.counter - 1});
      auto shrunk = shrink_frontiers(c.deps, log.dag());
      c.deps = *shrunk;
    } else {
      // Two branches grow apart, each on its own peers.
      int side = static_cast<int>(peer % 2);
      if (i == split) branch[0] = branch[1] = log.dag().frontiers();
      c.deps = branch[side];
      if (c.id.counter > 0) c.deps.push(ID{peer, c.id.counter - 1});
      c.deps = *shrink_frontiers(c.deps, log.dag());
    }
    c.lamport = *log.dag().get_change_lamport_from_deps(c.deps);
    c.push_op(log.arena().convert_single_op(text, c.id.counter,
                                            RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str("a"), 0}}}));
    if (i >= split) branch[peer % 2] = Frontiers(c.id_last());
    log.insert_new_change(std::move(c), false);
  }
  slot->a = branch[0];
  slot->b = branch[1];
  return *slot;
}

void BM_CommonAncestorDeepManyPeers(benchmark::State& state) {
  ManyPeers& h = many_peer_history(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(common_ancestor_search(h.oplog->dag(), h.a, h.b));
}
BENCHMARK(BM_CommonAncestorDeepManyPeers)->Args({16, 20000})->Args({64, 100000})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sevo
