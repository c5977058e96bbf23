#include <benchmark/benchmark.h>

#include "sevo/body/body.h"

namespace {

using namespace sevo_body;

constexpr size_t kBlocks = 10000;

struct Page {
  support::Bytes snapshot;
  BlockId middle;
};

const Page& page() {
  static const Page p = [] {
    SevoBody body;
    std::vector<BlockSnapshot> roots;
    roots.reserve(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i)
      roots.push_back(BlockSnapshot{BlockId(), BlockKind::Paragraph,
                                    "Paragraph " + std::to_string(i) + " with a few words of text in it.",
                                    {{"level", int64_t{0}}}, {}});
    BlockId middle = roots[kBlocks / 2].id;
    if (!body.replace_sibling_ranges({SiblingRangeSwap{{}, std::move(roots), std::nullopt, 0}})) std::abort();
    return Page{*body.export_snapshot(), middle};
  }();
  return p;
}

void BM_Open(benchmark::State& state) {
  const auto& p = page();
  for (auto _ : state) benchmark::DoNotOptimize(SevoBody::from_snapshot(p.snapshot));
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

// The engine's share of opening: the document alone, without validation.
void BM_OpenDocumentOnly(benchmark::State& state) {
  const auto& p = page();
  for (auto _ : state) benchmark::DoNotOptimize(sevo::SevoDoc::from_snapshot(p.snapshot));
}
BENCHMARK(BM_OpenDocumentOnly)->Unit(benchmark::kMillisecond);

void BM_Window200(benchmark::State& state) {
  auto body = *SevoBody::from_snapshot(page().snapshot);
  for (auto _ : state) benchmark::DoNotOptimize(body.root_block_window(4900, 200));
}
BENCHMARK(BM_Window200)->Unit(benchmark::kMillisecond);

void BM_TextEdit(benchmark::State& state) {
  auto body = *SevoBody::from_snapshot(page().snapshot);
  for (auto _ : state) {
    if (!body.apply(op::InsertText{page().middle, 3, "x"})) state.SkipWithError("edit failed");
  }
}
BENCHMARK(BM_TextEdit)->Unit(benchmark::kMicrosecond);

void BM_ExportUpdate(benchmark::State& state) {
  auto body = *SevoBody::from_snapshot(page().snapshot);
  auto vv = body.version_vector();
  if (!body.apply(op::InsertText{page().middle, 3, "x"})) state.SkipWithError("edit failed");
  for (auto _ : state) benchmark::DoNotOptimize(body.export_updates_since(vv));
}
BENCHMARK(BM_ExportUpdate)->Unit(benchmark::kMicrosecond);

// Includes the trial import on a private copy of the document.
void BM_ImportOnSecondReplica(benchmark::State& state) {
  auto a = *SevoBody::from_snapshot(page().snapshot);
  auto vv = a.version_vector();
  if (!a.apply(op::InsertText{page().middle, 3, "x"})) state.SkipWithError("edit failed");
  auto update = *a.export_updates_since(vv);
  for (auto _ : state) {
    state.PauseTiming();
    auto b = *SevoBody::from_snapshot(page().snapshot);
    state.ResumeTiming();
    if (!b.import_update(update)) state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_ImportOnSecondReplica)->Unit(benchmark::kMillisecond);

}  // namespace
