// The diff calculation over a real editing history (automerge-paper, one
// author, 259,778 single-character edits) replayed through the op log:
//   * checkout back and forth between the middle and the end;
//   * the diff of a text with 10^5 ops between two far versions.
// The trace is read from $MORVA_BENCH_DATA, else from the shared bench data
// folder beside the repository.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "morva/bench/editing_trace.h"
#include "sevo/diff/diff_calc.h"
#include "sevo/richtext/richtext_state.h"

namespace sevo {
namespace {

const ContainerID kText = ContainerID::root("text", ContainerType::Text);

using Patch = morva::bench::TracePatch;

// One change per patch, as typing in a document commits them.
void commit(OpLog& log, PeerID peer, const std::vector<RawOpContent>& ops) {
  Change c;
  c.id = log.next_id(peer);
  c.deps = log.dag().frontiers();
  c.lamport = *log.dag().get_change_lamport_from_deps(c.deps);
  Counter counter = c.id.counter;
  for (const RawOpContent& content : ops) {
    c.push_op(log.arena().convert_single_op(kText, counter, content));
    counter += static_cast<Counter>(content.atom_len());
  }
  AppDag& dag = log.dag();
  dag.set_pending_txn_node(std::make_shared<const AppDagNodeInner>(peer, c.id.counter, c.lamport, c.deps, c.atom_len()));
  dag.advance_version_for_txn(c.id_last(), c.deps);
  log.insert_new_change(c, true);
}

struct History {
  std::unique_ptr<OpLog> log = std::make_unique<OpLog>(SharedArena(), Configure());
  std::vector<std::pair<VersionVector, Frontiers>> versions;  // after each patch
};

const morva::bench::EditingTrace& paper_trace() {
  // A missing trace leaves it empty: the benchmarks then report it and skip.
  static const morva::bench::EditingTrace t = [] {
    try {
      return morva::bench::load_editing_trace("automerge-paper");
    } catch (const std::exception&) {
      return morva::bench::EditingTrace{};
    }
  }();
  return t;
}

const std::vector<Patch>& trace() { return paper_trace().patches; }
std::string_view end_content() { return paper_trace().end; }

class NoDoc : public DocContext {
 public:
  explicit NoDoc(const SharedArena& a) : arena_(a.share()) {}
  const SharedArena& arena() const override { return arena_; }
  std::shared_ptr<const ChildHandler> attached_handler(const ContainerID&) override { return nullptr; }
  SevoValue container_deep_value(ContainerIdx) override { return SevoValue(); }

 private:
  SharedArena arena_;
};

// The text the diff from the empty version builds: the replay must give
// the trace's final content.
bool replay_gives_end_content(const History& h) {
  DiffCalculator calc(DiffCalculator::RetainMode::Reusable);
  DiffHistoryCache cache;
  const auto& end = h.versions.back();
  auto d = calc.calc_diff_internal(*h.log, cache, {}, {}, end.first, end.second);
  if (!d) return false;
  auto doc = std::make_shared<NoDoc>(h.log->arena());
  RichtextState text(h.log->arena().register_container(kText), Configure().text_style_config);
  for (const CalcContainerDiff& c : d->first) {
    if (c.diff && !text.apply_diff(*c.diff, ApplyContext{doc, c.mode})) return false;
  }
  return text.to_plain_string() == end_content();
}

History replay(size_t patches) {
  History h;
  const auto& t = trace();
  for (size_t i = 0; i < patches && i < t.size(); ++i) {
    std::vector<RawOpContent> ops;
    if (t[i].del > 0) {
      ops.push_back(RawOpContent{ListOp{DeleteSpanWithId{
          IdFull{}, DeleteSpan{static_cast<int64_t>(t[i].pos), static_cast<int64_t>(t[i].del)}}}});
    }
    if (!t[i].ins.empty()) {
      ops.push_back(RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str(t[i].ins), t[i].pos}}});
    }
    commit(*h.log, 1, ops);
    h.versions.emplace_back(h.log->dag().vv(), h.log->dag().frontiers());
  }
  return h;
}

void BM_CheckoutBackAndForth(benchmark::State& state) {
  if (trace().empty()) return state.SkipWithError("automerge-paper.json.gz not found");
  static History h = replay(trace().size());
  static const bool whole = replay_gives_end_content(h);
  if (!whole) return state.SkipWithError("the replayed history does not give the trace's final text");
  const auto& mid = h.versions[h.versions.size() / 2];
  const auto& end = h.versions.back();
  DiffCalculator calc(DiffCalculator::RetainMode::Reusable);
  DiffHistoryCache cache;
  for (auto _ : state) {
    auto there = calc.calc_diff_internal(*h.log, cache, mid.first, mid.second, end.first, end.second);
    auto back = calc.calc_diff_internal(*h.log, cache, end.first, end.second, mid.first, mid.second);
    if (!there || !back) return state.SkipWithError("diff failed");
    benchmark::DoNotOptimize(there->first.size() + back->first.size());
  }
  state.counters["ops"] = static_cast<double>(h.versions.size());
}
BENCHMARK(BM_CheckoutBackAndForth)->Unit(benchmark::kMillisecond);

void BM_DiffBetweenFarVersions(benchmark::State& state) {
  if (trace().empty()) return state.SkipWithError("automerge-paper.json.gz not found");
  static History h = replay(100000);
  const auto& from = h.versions[h.versions.size() / 10];
  const auto& to = h.versions.back();
  for (auto _ : state) {
    DiffCalculator calc(DiffCalculator::RetainMode::Reusable);
    DiffHistoryCache cache;
    auto d = calc.calc_diff_internal(*h.log, cache, from.first, from.second, to.first, to.second);
    if (!d) return state.SkipWithError("diff failed");
    benchmark::DoNotOptimize(d->first.size());
  }
}
BENCHMARK(BM_DiffBetweenFarVersions)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sevo
