// Full-text search and a whole-notebook rebuild of the derived index over
// a notebook of 10,000 notes.
#include <benchmark/benchmark.h>

#include <random>

#include "morva/note_catalog/derived.h"
#include "morva/note_catalog/registers.h"
#include "morva/row_store/row_store.h"
#include "morva/testing/temp_dir.h"

namespace {

using namespace morva::row_store;
using note_catalog::NoteOp;
using note_catalog::NoteValue;

constexpr int kNotes = 10000;

const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
      std::string s;
      for (int j = 0; j < 4 + static_cast<int>(rng() % 6); ++j) s += static_cast<char>('a' + rng() % 26);
      w.push_back(s);
    }
    w.push_back("café");
    return w;
  }();
  return words;
}

std::string note_id(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "n%05d", i);
  return buf;
}

note_derived::NoteDerivedProjection projection(int i, std::mt19937& rng) {
  const auto& words = vocabulary();
  note_derived::NoteDerivedProjection p;
  p.noteId = note_id(i);
  p.notebookId = "nb1";
  // About 200 words per note, with a Zipf-like bias toward common words.
  for (int w = 0; w < 200; ++w) {
    const size_t k = static_cast<size_t>(rng() % words.size()) * static_cast<size_t>(rng() % 100) / 100;
    p.bodyText += words[k] + (w % 15 == 14 ? ".\n" : " ");
  }
  for (int l = 0; l < 5; ++l) {
    std::string target = note_id(static_cast<int>(rng() % kNotes));
    if (std::find(p.backlinks.begin(), p.backlinks.end(), target) == p.backlinks.end()) p.backlinks.push_back(target);
  }
  return p;
}

struct Notebook {
  morva::testing::TempDir dir;
  std::shared_ptr<RowStore> store;
  std::vector<note_derived::NoteDerivedProjection> projections;

  Notebook() {
    std::array<uint8_t, 32> key{};
    key.fill(3);
    store = *RowStore::open(dir.file("rows.sqlite3"), "vault", morva::crypto::Key(key));
    Db& db = store->main();
    (void)note_catalog::record_note_scope(db, "nb1", true);
    auto tx = ImmediateTx::begin(db);
    for (int i = 0; i < kNotes; ++i) {
      NoteOp op;
      op.version = 1;
      op.opId = "op" + std::to_string(i);
      op.notebookId = "nb1";
      op.noteId = note_id(i);
      op.actorPub = std::string(64, 'a');
      op.hlcWall = i;
      op.fields = {{"kind", NoteValue::of_text("page"), false},
                   {"title", NoteValue::of_text("Note " + std::to_string(i)), false},
                   {"sort_key", NoteValue::of_text("a0"), false},
                   {"created_at", NoteValue::of_integer(i), false},
                   {"updated_at", NoteValue::of_integer(i), false},
                   {"archived", NoteValue::of_boolean(false), false},
                   {"trashed", NoteValue::of_boolean(false), false},
                   {"body_state", NoteValue::of_text("ready"), false}};
      (void)note_catalog::apply_note_op(db, op);
    }
    (void)tx->commit();
    std::mt19937 rng(11);
    for (int i = 0; i < kNotes; ++i) projections.push_back(projection(i, rng));
  }

  // Clear, then 1000-note batches in note-id order.
  void rebuild() {
    Db& db = store->main();
    auto cleared = note_derived::rebuild_clear(db, "nb1", support::SystemClock::instance());
    if (!cleared) std::abort();
    std::optional<std::string> cursor;
    for (int start = 0; start < kNotes; start += 1000) {
      note_derived::NoteDerivedRebuildBatch b;
      b.notebookId = "nb1";
      b.batchId = "b" + std::to_string(start);
      b.expectedCursor = cursor;
      b.projections.assign(projections.begin() + start, projections.begin() + start + 1000);
      b.complete = start + 1000 == kNotes;
      auto r = note_derived::apply_rebuild_batch(db, b, support::SystemClock::instance());
      if (!r) std::abort();
      cursor = r->cursorNoteId;
    }
  }
};

Notebook& notebook() {
  static Notebook* nb = [] {
    auto* n = new Notebook();
    n->rebuild();
    return n;
  }();
  return *nb;
}

// range(0): 0 a word in most notes, 1 a word in a few hundred notes, 2 two
// words that must both match, 3 a word in no note.
void BM_SearchTenThousandNotes(benchmark::State& state) {
  Notebook& nb = notebook();
  const auto& v = vocabulary();
  const std::string queries[] = {v[2], v[40], v[10] + " " + v[20], "zzzzzz"};
  const std::string& query = queries[state.range(0)];
  size_t hits = 0;
  for (auto _ : state) {
    auto r = note_derived::search_json(nb.store->main(), "nb1", query, 20);
    if (!r) state.SkipWithError(r.error().text().c_str());
    hits = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["reply_bytes"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchTenThousandNotes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_BacklinkRebuildTenThousandNotes(benchmark::State& state) {
  Notebook& nb = notebook();
  for (auto _ : state) nb.rebuild();
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_BacklinkRebuildTenThousandNotes)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BacklinksOfOneNote(benchmark::State& state) {
  Notebook& nb = notebook();
  int i = 0;
  for (auto _ : state) {
    auto r = note_derived::backlinks_json(nb.store->main(), "nb1", note_id(i++ % kNotes), 100);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BacklinksOfOneNote)->Unit(benchmark::kMicrosecond);

}  // namespace

