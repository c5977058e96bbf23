// Reading the parts of a change block that lookups need: the leading ranges
// alone, and the full header with its dependency and Lamport columns.
#include <benchmark/benchmark.h>

#include "sevo/change_store/block_header.h"

namespace sevo {
namespace {

Bytes block_of(int n) {
  std::vector<PeerID> peers = {1, 2, 3};
  std::vector<HeaderChange> cs(static_cast<size_t>(n));
  Lamport lamport = 0;
  for (int i = 0; i < n; ++i) {
    cs[i].len = 1 + i % 7;
    cs[i].dep_on_self = i > 0;
    if (i % 5 == 0) cs[i].deps = {{1 + static_cast<size_t>(i % 2), i * 3}};
    cs[i].lamport = lamport;
    cs[i].timestamp = 1700000000 + i * 30;
    lamport += cs[i].len + 1;
  }
  Bytes header, meta;
  encode_block_header(header, peers, cs);
  encode_change_meta(meta, cs);
  EncodedBlock b;
  uint32_t total = 0;
  for (const auto& c : cs) total += c.len;
  b.counter_len = total;
  b.lamport_len = cs.back().lamport + cs.back().len;
  b.n_changes = static_cast<uint32_t>(n);
  b.header = header;
  b.change_meta = meta;
  Bytes out;
  b.write(out);
  return out;
}

void BM_BlockRanges(benchmark::State& state) {
  Bytes b = block_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(read_block_ranges(b));
}
BENCHMARK(BM_BlockRanges)->Arg(100);

void BM_BlockHeader(benchmark::State& state) {
  Bytes b = block_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(decode_block_meta_from_bytes(b));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlockHeader)->Arg(10)->Arg(100)->Arg(1000);

void BM_ChangeMeta(benchmark::State& state) {
  Bytes b = block_of(static_cast<int>(state.range(0)));
  auto parsed = EncodedBlock::parse(b);
  for (auto _ : state) benchmark::DoNotOptimize(decode_change_meta(parsed->change_meta, state.range(0)));
}
BENCHMARK(BM_ChangeMeta)->Arg(100);

}  // namespace
}  // namespace sevo
