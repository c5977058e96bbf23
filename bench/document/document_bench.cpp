// Real editing traces (automerge-paper: 259,778 single-character edits;
// rustcode) replayed through a document's text handler: one commit per edit
// (the editor's path), all edits in one transaction, import of the whole
// history into a fresh document, snapshot size and load to text, and the
// peak memory of a replay; a plain string replay of the same trace runs
// beside them. The data folder is MORVA_BENCH_DATA, or shared/bench-data
// beside the repository.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "morva/bench/editing_trace.h"
#include "sevo/document/doc.h"

namespace sevo {
namespace {

using Patch = morva::bench::TracePatch;
using Trace = morva::bench::EditingTrace;

const Trace& trace(int which) {
  static const Trace traces[2] = {morva::bench::load_editing_trace("automerge-paper"),
                                  morva::bench::load_editing_trace("rustcode")};
  return traces[which];
}

const char* name_of(int which) { return which == 0 ? "automerge-paper" : "rustcode"; }

// Replays the trace into the document's text; commits after every edit
// when asked. Fails when the end content differs.
void replay(SevoDoc& doc, const Trace& t, bool commit_each) {
  TextHandler text = *doc.get_text("text");
  if (!t.start.empty() && !text.insert_unicode(0, t.start)) throw std::runtime_error("start content refused");
  for (const Patch& p : t.patches) {
    if (p.del > 0 && !text.delete_unicode(p.pos, p.del)) throw std::runtime_error("delete refused");
    if (!p.ins.empty() && !text.insert_unicode(p.pos, p.ins)) throw std::runtime_error("insert refused");
    if (commit_each) doc.commit();
  }
  doc.commit();
}

void check_end(const SevoDoc& doc, const Trace& t, benchmark::State& state) {
  if (doc.get_text("text")->to_string() != t.end) state.SkipWithError("the replayed text differs from endContent");
}

std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The same edits on a string of Unicode scalars.
void BM_PlainString(benchmark::State& state) {
  const Trace& t = trace(static_cast<int>(state.range(0)));
  state.SetLabel(name_of(static_cast<int>(state.range(0))));
  const std::u32string end = decode(t.end);
  for (auto _ : state) {
    std::u32string s = decode(t.start);
    for (const Patch& p : t.patches) {
      if (p.del > 0) s.erase(p.pos, p.del);
      if (!p.ins.empty()) s.insert(p.pos, decode(p.ins));
    }
    if (s != end) state.SkipWithError("the plain replay differs from endContent");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PlainString)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReplayCommitEachEdit(benchmark::State& state) {
  const Trace& t = trace(static_cast<int>(state.range(0)));
  state.SetLabel(name_of(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    SevoDoc doc = *SevoDoc::with_peer(1);
    replay(doc, t, true);
    state.PauseTiming();
    check_end(doc, t, state);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplayCommitEachEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReplayOneTransaction(benchmark::State& state) {
  const Trace& t = trace(static_cast<int>(state.range(0)));
  state.SetLabel(name_of(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    SevoDoc doc = *SevoDoc::with_peer(1);
    replay(doc, t, false);
    state.PauseTiming();
    check_end(doc, t, state);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplayOneTransaction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The replayed document of a trace, made once (one commit per edit, as the
// editor writes it).
const SevoDoc& replayed(int which) {
  static std::optional<SevoDoc> docs[2];
  if (!docs[which]) {
    docs[which] = *SevoDoc::with_peer(1);
    replay(*docs[which], trace(which), true);
  }
  return *docs[which];
}

void BM_ImportWholeHistory(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(name_of(which));
  auto blob = replayed(which).export_blob(ExportMode{ExportMode::Updates{VersionVector()}});
  for (auto _ : state) {
    SevoDoc fresh = *SevoDoc::with_peer(2);
    if (!fresh.import(*blob)) state.SkipWithError("import failed");
    state.PauseTiming();
    check_end(fresh, trace(which), state);
    state.ResumeTiming();
  }
  state.counters["blob_bytes"] = static_cast<double>(blob->size());
}
BENCHMARK(BM_ImportWholeHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SnapshotLoadToText(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(name_of(which));
  auto blob = replayed(which).export_blob(ExportMode{ExportMode::Snapshot{}});
  for (auto _ : state) {
    auto doc = SevoDoc::from_snapshot(*blob);
    if (!doc) {
      state.SkipWithError("snapshot load failed");
      break;
    }
    std::string text = doc->get_text("text")->to_string();
    benchmark::DoNotOptimize(text);
  }
  state.counters["snapshot_bytes"] = static_cast<double>(blob->size());
}
BENCHMARK(BM_SnapshotLoadToText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Peak heap of a replay with one commit per edit: the live heap above the
// level before the document was made, sampled every 256 edits.
void BM_PeakMemory(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(name_of(which));
  const Trace& t = trace(which);
  size_t peak = 0;
  size_t retained = 0;
  for (auto _ : state) {
    const size_t base = mallinfo2().uordblks;
    {
      SevoDoc doc = *SevoDoc::with_peer(1);
      TextHandler text = *doc.get_text("text");
      if (!t.start.empty()) (void)text.insert_unicode(0, t.start);
      size_t n = 0;
      for (const Patch& p : t.patches) {
        if (p.del > 0) (void)text.delete_unicode(p.pos, p.del);
        if (!p.ins.empty()) (void)text.insert_unicode(p.pos, p.ins);
        doc.commit();
        if (++n % 256 == 0) peak = std::max(peak, mallinfo2().uordblks - base);
      }
      retained = mallinfo2().uordblks - base;
      peak = std::max(peak, retained);
    }
  }
  state.counters["peak_heap_mb"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["retained_heap_mb"] = static_cast<double>(retained) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PeakMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace sevo
