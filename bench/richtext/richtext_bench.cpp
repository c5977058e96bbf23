// Typing at a cursor, random edits on a long text, the snapshot of a marked
// text (encode, lazy decode, first build) and a two-peer trace replayed into
// the sequence tracker.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sevo/richtext/richtext_snapshot.h"
#include "sevo/richtext/richtext_tree.h"
#include "sevo/richtext/tracker.h"

namespace {

using namespace sevo;
using namespace sevo::richtext;

// A text of `n` ASCII characters in chunks of 100, as a snapshot loads it.
RichtextState long_text(AppendOnlyBytes& buf, std::size_t n) {
  std::string s(n, 'x');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  buf.push_str(s);
  std::vector<RichtextStateChunk> chunks;
  for (std::size_t i = 0; i < n; i += 100) {
    std::size_t e = std::min(n, i + 100);
    chunks.push_back(RichtextStateChunk::new_text(buf.slice(i, e), IdFull{1, static_cast<Lamport>(i), static_cast<Counter>(i)}));
  }
  return RichtextState::build_from_elements(std::move(chunks));
}

// 100k characters typed one at a time at a cursor in the middle of a text.
void BM_TypeAtCursor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    AppendOnlyBytes buf(8 << 20);
    RichtextState rt = long_text(buf, 1000);
    state.ResumeTiming();
    uint64_t cursor = 500;
    for (int i = 0; i < n; ++i) {
      auto at = rt.entity_index_for_text_insert(cursor, PositionUnit::Unicode);
      std::size_t start = buf.len();
      buf.push_str("k");
      (void)rt.place_text_at_entity_index(at->first, buf.slice(start, start + 1), IdFull{2, static_cast<Lamport>(i), i});
      ++cursor;
    }
    benchmark::DoNotOptimize(rt.len_unicode());
    state.counters["chunks"] = static_cast<double>(rt.tree().size());
    state.counters["descents"] = static_cast<double>(rt.descents());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TypeAtCursor)->Arg(100000)->Unit(benchmark::kMillisecond);

// Random single-character inserts and short removals on a 1M-character text.
void BM_RandomEdits(benchmark::State& state) {
  AppendOnlyBytes buf(16 << 20);
  RichtextState rt = long_text(buf, 1'000'000);
  std::mt19937 rng(5);
  Counter c = 0;
  for (auto _ : state) {
    uint64_t len = rt.len_unicode();
    if (rng() % 2) {
      auto at = rt.entity_index_for_text_insert(rng() % (len + 1), PositionUnit::Unicode);
      std::size_t start = buf.len();
      buf.push_str("q");
      (void)rt.place_text_at_entity_index(at->first, buf.slice(start, start + 1), IdFull{3, static_cast<Lamport>(c), c});
      ++c;
    } else {
      (void)rt.drain_by_entity_index(rng() % (len - 10), 1 + rng() % 5);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomEdits);

// 1 MB of text with 10k marks.
std::vector<RichtextStateChunk> marked_megabyte() {
  static AppendOnlyBytes buf(2 << 20);
  std::vector<RichtextStateChunk> chunks;
  const std::size_t kLen = 1 << 20, kMarks = 10000, step = kLen / kMarks;
  std::string s(kLen, 'm');
  std::size_t base = buf.len();
  buf.push_str(s);
  for (std::size_t m = 0; m < kMarks; ++m) {
    std::size_t at = m * step;
    auto op = std::make_shared<StyleOp>(StyleOp{static_cast<Lamport>(kLen + m), 2, static_cast<Counter>(m), m % 2 ? "bold" : "link", true, TextStyleInfoFlag{0x84}});
    chunks.push_back(RichtextStateChunk::new_text(buf.slice(base + at, base + at + 10), IdFull{1, static_cast<Lamport>(at), static_cast<Counter>(at)}));
    chunks.push_back(RichtextStateChunk::anchor(op, AnchorType::Start));
    chunks.push_back(RichtextStateChunk::new_text(buf.slice(base + at + 10, base + at + 20), IdFull{1, static_cast<Lamport>(at + 10), static_cast<Counter>(at + 10)}));
    chunks.push_back(RichtextStateChunk::anchor(op, AnchorType::End));
    chunks.push_back(RichtextStateChunk::new_text(buf.slice(base + at + 20, base + at + step), IdFull{1, static_cast<Lamport>(at + 20), static_cast<Counter>(at + 20)}));
  }
  return chunks;
}

void BM_SnapshotEncode(benchmark::State& state) {
  auto chunks = marked_megabyte();
  for (auto _ : state) {
    support::Bytes out;
    encode_richtext_snapshot(chunks, out);
    benchmark::DoNotOptimize(out.data());
    state.counters["bytes"] = static_cast<double>(out.size());
  }
}
BENCHMARK(BM_SnapshotEncode)->Unit(benchmark::kMillisecond);

void BM_SnapshotLazyDecode(benchmark::State& state) {
  support::Bytes bytes;
  encode_richtext_snapshot(marked_megabyte(), bytes);
  for (auto _ : state) {
    auto value = decode_richtext_value(bytes);
    auto loader = decode_richtext_state(value->first, value->second);
    benchmark::DoNotOptimize(loader->entity_len());
  }
}
BENCHMARK(BM_SnapshotLazyDecode)->Unit(benchmark::kMillisecond);

void BM_SnapshotFirstBuild(benchmark::State& state) {
  support::Bytes bytes;
  encode_richtext_snapshot(marked_megabyte(), bytes);
  auto value = decode_richtext_value(bytes);
  for (auto _ : state) {
    state.PauseTiming();
    auto loader = decode_richtext_state(value->first, value->second);
    state.ResumeTiming();
    RichtextState core = std::move(*loader).into_state();
    benchmark::DoNotOptimize(core.len_entity());
  }
}
BENCHMARK(BM_SnapshotFirstBuild)->Unit(benchmark::kMillisecond);

// Two peers type into the same text concurrently, each seeing the other's
// ops one round late; the tracker replays the trace in causal order.
void BM_TrackerTwoPeerTrace(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  struct Op {
    IdFull id;
    VersionVector deps;
    bool insert;
    uint64_t pos;
  };
  std::vector<Op> trace;
  {
    Tracker gen;
    std::mt19937 rng(9);
    Counter next[2] = {0, 0};
    Lamport lamport = 0;
    VersionVector seen[2];
    for (int r = 0; r < rounds; ++r) {
      for (int p = 0; p < 2; ++p) {
        gen.checkout(seen[p]);
        uint64_t len = gen.active_ids().size();
        uint64_t cursor = len == 0 ? 0 : (rng() % 8 == 0 ? rng() % (len + 1) : len * p / 2);
        for (int k = 0; k < 8; ++k) {
          bool insert = len == 0 || rng() % 5 != 0;
          Op op{IdFull{static_cast<PeerID>(p + 1), lamport++, next[p]++}, seen[p], insert, insert ? cursor + k : std::min<uint64_t>(cursor, len - 1)};
          gen.checkout(op.deps);
          if (op.insert) gen.insert(op.id, op.pos, RichtextChunk::text(0, 1));
          else gen.delete_op(op.id.id(), op.id.id(), op.pos, 1, false);
          seen[p].insert(op.id.peer, op.id.counter + 1);
          len = op.insert ? len + 1 : len - 1;
          trace.push_back(op);
          if (!op.insert) break;
        }
      }
      VersionVector both = seen[0];
      both.merge(seen[1]);
      seen[0] = seen[1] = both;
    }
  }
  auto replay = [&] {
    Tracker t;
    for (const Op& op : trace) {
      t.checkout(op.deps);
      if (op.insert) t.insert(op.id, op.pos, RichtextChunk::text(0, 1));
      else t.delete_op(op.id.id(), op.id.id(), op.pos, 1, false);
    }
    return t;
  };
  if (state.range(1) == 0) {
    for (auto _ : state) benchmark::DoNotOptimize(replay().rope().size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(trace.size()));
    return;
  }
  // The diff of the last round's ops on the replayed trace.
  Tracker t = replay();
  VersionVector to = t.applied_vv(), from;
  for (const auto& [peer, counter] : to) from.insert(peer, counter > 16 ? counter - 16 : 0);
  for (auto _ : state) benchmark::DoNotOptimize(t.diff(from, to).size());
}
BENCHMARK(BM_TrackerTwoPeerTrace)->Args({2000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackerTwoPeerTrace)->Args({2000, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
