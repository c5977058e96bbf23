// The diff calculation over a real editing history (automerge-paper, one
// author, 259,778 single-character edits) replayed through the op log:
//   * checkout back and forth between the middle and the end;
//   * the diff of a text with 10^5 ops between two far versions.
// The trace is read from $MORVA_BENCH_DATA (default /work/shared/bench-data).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sevo/diff/diff_calc.h"
#include "sevo/richtext/richtext_state.h"
#include "support/json/document.h"

namespace sevo {
namespace {

const ContainerID kText = ContainerID::root("text", ContainerType::Text);

struct Patch {
  uint64_t pos;
  uint64_t del;
  std::string ins;
};

std::vector<Patch> load_trace(std::string& end_content) {
  const char* dir = std::getenv("MORVA_BENCH_DATA");
  const std::string path = std::string(dir ? dir : "/work/shared/bench-data") + "/automerge-paper.json.gz";
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string text;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  gzclose(f);
  auto doc = support::json::parse_document(text, support::json::kSyncRecords);
  if (!doc) return {};
  end_content = (*doc)["endContent"].get<std::string>();
  std::vector<Patch> out;
  for (const auto& txn : (*doc)["txns"]) {
    for (const auto& p : txn["patches"]) {
      out.push_back(Patch{p[0].get<uint64_t>(), p[1].get<uint64_t>(), p[2].get<std::string>()});
    }
  }
  return out;
}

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

std::string& end_content() {
  static std::string end;
  return end;
}

const std::vector<Patch>& trace() {
  static const std::vector<Patch> patches = load_trace(end_content());
  return patches;
}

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
