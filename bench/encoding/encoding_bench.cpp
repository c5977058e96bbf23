// Export and import of a real editing history (one author writing a paper,
// 259,778 single-character edits), replayed into a text container in
// changes of 64 edits: snapshot size, export and load (with the text read
// back), and the whole history as one update blob imported into a fresh op
// log. The data folder is MORVA_BENCH_DATA, or shared/bench-data beside the
// repository.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "morva/bench/editing_trace.h"
#include "sevo/encoding/blob_io.h"
#include "sevo/encoding/test_docs.h"

namespace sevo {
namespace {

const ContainerID& text_root() {
  static const ContainerID id = ContainerID::root("text", ContainerType::Text);
  return id;
}

// The paper's history, replayed once and shared by every benchmark.
test::TestDoc& paper() {
  static std::unique_ptr<test::TestDoc> doc = [] {
    auto d = std::make_unique<test::TestDoc>();
    const morva::bench::EditingTrace trace = morva::bench::load_editing_trace("automerge-paper");
    std::vector<std::pair<ContainerID, RawOpContent>> ops;
    auto flush = [&] {
      if (!ops.empty() && !d->commit(1, ops)) throw std::runtime_error("replay refused a change");
      ops.clear();
    };
    {
      for (const auto& patch : trace.patches) {
        auto pos = static_cast<int64_t>(patch.pos);
        auto del = static_cast<int64_t>(patch.del);
        const std::string& ins = patch.ins;
        if (del > 0) {
          // The deleted run's first id is not looked up: the encodings carry it
          // as a plain number and their cost does not depend on it.
          ops.emplace_back(text_root(), RawOpContent{ListOp{DeleteSpanWithId{IdFull{1, 0, 0}, DeleteSpan{pos, del}}}});
        }
        if (!ins.empty()) {
          ops.emplace_back(text_root(), RawOpContent{ListOp{RawListInsert{ListSlice::from_borrowed_str(ins),
                                                                          static_cast<size_t>(pos)}}});
        }
        if (ops.size() >= 64) flush();
      }
    }
    flush();
    SevoValue value = d->state.get_deep_value();
    const SevoValue* text = nullptr;
    if (const auto* map = value.as_map()) {
      auto it = (*map)->find("text");
      if (it != (*map)->end()) text = &it->second;
    }
    if (text == nullptr || !text->as_string() || **text->as_string() != trace.end) {
      throw std::runtime_error("the replayed text differs from the trace's end content");
    }
    return d;
  }();
  return *doc;
}

void BM_ExportSnapshot(benchmark::State& state) {
  test::TestDoc& d = paper();
  size_t size = 0;
  for (auto _ : state) {
    auto blob = export_blob(d.oplog, d.state, ExportMode{ExportMode::Snapshot{}});
    if (!blob) state.SkipWithError("export failed");
    size = blob->size();
    benchmark::DoNotOptimize(blob);
  }
  state.counters["blob_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ExportSnapshot)->Unit(benchmark::kMillisecond);

// Loading a snapshot into a fresh document and reading its text.
void BM_ImportSnapshotToText(benchmark::State& state) {
  test::TestDoc& d = paper();
  auto blob = export_blob(d.oplog, d.state, ExportMode{ExportMode::Snapshot{}});
  for (auto _ : state) {
    test::TestDoc fresh;
    auto r = import_blob(fresh.oplog, fresh.state, *blob);
    if (!r) {
      state.SkipWithError(("import failed: " + r.error().message()).c_str());
      break;
    }
    SevoValue value = fresh.state.get_deep_value();
    benchmark::DoNotOptimize(value);
  }
  state.counters["blob_bytes"] = static_cast<double>(blob->size());
}
BENCHMARK(BM_ImportSnapshotToText)->Unit(benchmark::kMillisecond);

void BM_ExportAllUpdates(benchmark::State& state) {
  test::TestDoc& d = paper();
  size_t size = 0;
  for (auto _ : state) {
    auto blob = export_blob(d.oplog, d.state, ExportMode{ExportMode::Updates{VersionVector{}}});
    if (!blob) state.SkipWithError("export failed");
    size = blob->size();
    benchmark::DoNotOptimize(blob);
  }
  state.counters["blob_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ExportAllUpdates)->Unit(benchmark::kMillisecond);

// The whole history as one update blob into a fresh document's op log.
void BM_ImportAllUpdates(benchmark::State& state) {
  test::TestDoc& d = paper();
  auto blob = export_blob(d.oplog, d.state, ExportMode{ExportMode::Updates{VersionVector{}}});
  for (auto _ : state) {
    test::TestDoc fresh;
    auto r = import_blob(fresh.oplog, fresh.state, *blob);
    if (!r || fresh.oplog.dag().vv() != d.oplog.dag().vv()) state.SkipWithError("import failed");
  }
  state.counters["blob_bytes"] = static_cast<double>(blob->size());
}
BENCHMARK(BM_ImportAllUpdates)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sevo
