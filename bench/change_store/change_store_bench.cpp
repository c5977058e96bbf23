// Flushing a change store after a few edits: only the blocks the edits
// touched are encoded again, however long the history is.
#include <benchmark/benchmark.h>

#include "sevo/change_store/change_store.h"

namespace sevo {
namespace {

struct History {
  SharedArena arena;
  ChangeStore store = ChangeStore::new_mem(arena.share(), std::make_shared<std::atomic<int64_t>>(0));
  ContainerIdx map = arena.register_container(ContainerID::root("m", ContainerType::Map));
  VersionVector vv;
  int64_t timestamp = 0;

  void edit(PeerID peer) {
    Counter counter = vv.get_or_zero(peer);
    Change c;
    c.id = ID{peer, counter};
    c.lamport = static_cast<Lamport>(counter);
    if (counter > 0) c.deps = Frontiers(ID{peer, counter - 1});
    c.timestamp = ++timestamp;  // later timestamps keep changes apart
    c.push_op(Op{counter, map, InnerContent{MapSet{"k", SevoValue(int64_t{counter})}}});
    store.insert_change(std::move(c), true, false, nullptr);
    vv.insert(peer, counter + 1);
  }
};

void BM_FlushAfterEdits(benchmark::State& state) {
  History h;
  for (int i = 0; i < 50'000; ++i) h.edit(1 + static_cast<PeerID>(i % 8));
  h.store.flush_and_compact(h.vv, Frontiers());
  size_t written_before = h.store.blocks_written();
  size_t flushes = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) h.edit(1);
    h.store.flush_and_compact(h.vv, Frontiers());
    ++flushes;
  }
  state.counters["blocks"] = static_cast<double>(h.store.block_count());
  state.counters["written_per_flush"] =
      static_cast<double>(h.store.blocks_written() - written_before) / static_cast<double>(flushes);
}
BENCHMARK(BM_FlushAfterEdits)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
}  // namespace sevo
