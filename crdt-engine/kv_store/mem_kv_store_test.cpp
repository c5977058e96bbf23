#include "sevo/kv_store/mem_kv_store.h"

#include <gtest/gtest.h>

#include "sevo/kv_store/kv_test_util.h"

namespace sevo {
namespace {

using namespace sevo::testing;

ByteView b(std::string_view s) { return support::as_bytes(s); }
SharedBytes sb(std::string_view s) { return SharedBytes::copy_of(s); }

Pairs entries(KvStore& s, std::mt19937& rng, const Bound& lo = Bound::unbounded(),
               const Bound& hi = Bound::unbounded()) {
  auto it = s.scan(lo, hi);
  return drain_both_ends(rng, [&] { return it->next(); }, [&] { return it->next_back(); });
}

// Random writes, deletes, exports, re-imports and imports of other tables,
// checked against a std::map after every step with reads and two-ended scans.
TEST(MemKvStoreModel, MatchesAMapUnderRandomOperations) {
  std::mt19937 rng(11);
  for (size_t block_size : {size_t{32}, size_t{4096}}) {
    MemKvStore store({block_size, CompressionType::kLz4, false});
    Model model;
    for (int step = 0; step < 700; ++step) {
      unsigned op = rng() % 100;
      std::string k = random_key(rng);
      if (op < 45) {
        std::string v(1 + rng() % 20, static_cast<char>('A' + rng() % 26));
        store.set(b(k), sb(v));
        model[k] = v;
      } else if (op < 65) {
        auto old = store.remove(b(k));
        auto it = model.find(k);
        ASSERT_EQ(old.has_value(), it != model.end());
        if (it != model.end()) model.erase(it);
      } else if (op < 72) {
        // Export compacts into one table; a fresh store imports the same content.
        SharedBytes file = store.export_all();
        ASSERT_EQ(file.empty(), model.empty());
        if (!model.empty()) {
          ASSERT_EQ(store.table_count(), 1u);
        }
        MemKvStore fresh;
        ASSERT_TRUE(fresh.import_all(file));
        ASSERT_EQ(entries(fresh, rng), model_scan(model, Bound::unbounded(), Bound::unbounded()));
      } else if (op < 76) {
        // Import another table under the current writes: older data shows
        // only where neither the memtable nor a newer table holds the key.
        Model other;
        for (int i = 0; i < 10; ++i) other[random_key(rng)] = "imp" + std::to_string(i);
        MemKvStore src;
        for (const auto& [ok, ov] : other) src.set(b(ok), sb(ov));
        // Rebuild `store` as: tables [other, store's own], so its content wins.
        SharedBytes mine = store.export_all();
        store = MemKvStore({block_size, CompressionType::kLz4, false});
        ASSERT_TRUE(store.import_all(src.export_all()));
        ASSERT_TRUE(store.import_all(mine));
        for (const auto& [ok, ov] : other) model.emplace(ok, ov);
      } else {
        Bound lo = random_bound(rng), hi = random_bound(rng);
        ASSERT_EQ(entries(store, rng, lo, hi), model_scan(model, lo, hi)) << "step " << step;
      }
      std::string q = random_key(rng);
      auto got = store.get(b(q));
      auto want = model.find(q);
      ASSERT_EQ(got.has_value(), want != model.end()) << q;
      if (got) {
        ASSERT_EQ(got->chars(), want->second);
      }
      ASSERT_EQ(store.contains_key(b(q)), want != model.end());
    }
    EXPECT_EQ(store.len(), model.size());
  }
}

TEST(MemKvStore, TombstonesHideOlderValues) {
  MemKvStore s;
  s.set(b("a"), sb("1"));
  ASSERT_TRUE(s.export_all().size() > 0);
  s.remove(b("a"));
  EXPECT_FALSE(s.get(b("a")));
  EXPECT_FALSE(s.contains_key(b("a")));
  EXPECT_EQ(s.len(), 0u);
  EXPECT_EQ(s.size(), 1u + s.tables()[0]->export_all().size());  // the tombstone counts its key
  // All entries dead: nothing to export, and the store keeps its tombstone.
  EXPECT_TRUE(s.export_all().empty());
  EXPECT_FALSE(s.get(b("a")));
  EXPECT_EQ(s.table_count(), 1u);
  s.set(b("b"), sb("2"));
  SharedBytes file = s.export_all();
  MemKvStore t;
  ASSERT_TRUE(t.import_all(file));
  EXPECT_FALSE(t.contains_key(b("a")));
  EXPECT_EQ(t.get(b("b"))->chars(), "2");
}

TEST(MemKvStore, NewerTablesAndTheMemtableWin) {
  auto file_with = [](std::string_view v) {
    MemKvStore s;
    s.set(b("k"), sb(v));
    return s.export_all();
  };
  MemKvStore s;
  ASSERT_TRUE(s.import_all(file_with("old")));
  ASSERT_TRUE(s.import_all(file_with("new")));
  EXPECT_EQ(s.get(b("k"))->chars(), "new");
  std::mt19937 rng(1);
  EXPECT_EQ(entries(s, rng), (Pairs{{"k", "new"}}));
  s.set(b("k"), sb("mine"));
  ASSERT_TRUE(s.import_all(file_with("newest")));
  EXPECT_EQ(s.get(b("k"))->chars(), "mine");
}

TEST(MemKvStore, EmptyKeysAndCompareAndSwap) {
  MemKvStore s;
  s.set(b(""), sb("x"));
  EXPECT_EQ(s.len(), 0u);
  EXPECT_FALSE(s.contains_key(b("")));
  EXPECT_FALSE(s.compare_and_swap(b(""), std::nullopt, sb("x")));

  EXPECT_TRUE(s.compare_and_swap(b("k"), std::nullopt, sb("v")));
  EXPECT_FALSE(s.compare_and_swap(b("k"), std::nullopt, sb("w")));
  EXPECT_FALSE(s.compare_and_swap(b("k"), sb("other"), sb("w")));
  EXPECT_TRUE(s.compare_and_swap(b("k"), sb("v"), sb("w")));
  s.remove(b("k"));
  EXPECT_TRUE(s.compare_and_swap(b("k"), std::nullopt, sb("again")));
  EXPECT_TRUE(s.compare_and_swap(b("k"), sb("again"), SharedBytes()));  // an empty value deletes
  EXPECT_FALSE(s.contains_key(b("k")));
}

TEST(MemKvStore, ExportsAreStableAndImportsAreAllOrNothing) {
  MemKvStore s;
  EXPECT_TRUE(s.export_all().empty());
  for (int i = 0; i < 500; ++i) s.set(b("key" + std::to_string(i)), sb(std::string(30, 'a' + i % 26)));
  SharedBytes first = s.export_all();
  SharedBytes second = s.export_all();
  EXPECT_EQ(first.data(), second.data());  // no rebuild without writes

  ASSERT_TRUE(s.import_all(SharedBytes()));
  EXPECT_EQ(s.table_count(), 1u);
  Bytes broken = first.to_vec();
  broken[10] ^= 1;
  auto r = s.import_all(SharedBytes(broken));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Decode error: Checksum mismatch. The data is corrupted.");
  EXPECT_TRUE(s.import_all_unchecked(SharedBytes(broken)));  // framing is fine
  EXPECT_EQ(s.import_all(SharedBytes(Bytes{1, 2, 3})).error().message(), "Decode error: (Invalid sstable bytes)");
  EXPECT_EQ(s.table_count(), 2u);
}

// Merging a few writes into one big table keeps the untouched blocks' bytes.
TEST(MemKvStore, ExportWithOneTableReusesUntouchedBlocks) {
  MemKvStore s;
  for (int i = 0; i < 2000; ++i) s.set(b("key" + std::to_string(10000 + i)), sb(std::string(60, 'a' + i % 26)));
  SharedBytes before = s.export_all();
  auto old_table = s.tables()[0];
  s.set(b("key10500"), sb("changed"));
  s.remove(b("key11500"));
  s.set(b("zzz"), sb("tail"));
  SharedBytes after = s.export_all();
  auto t = SsTable::import_all(after, true);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get(b("key10500"))->chars(), "changed");
  EXPECT_FALSE(t->get(b("key11500")));
  EXPECT_EQ(t->get(b("zzz"))->chars(), "tail");
  // The first block held none of the changed keys: its stored bytes are unchanged.
  size_t end0 = old_table->meta()[1].offset;
  EXPECT_EQ(Bytes(before.data() + 5, before.data() + end0), Bytes(after.data() + 5, after.data() + end0));
}

TEST(MemKvStore, CloneIsADeepCopy) {
  auto cell = make_shared_store(std::make_unique<MemKvStore>());
  KvWrapper w(cell);
  w.set(b("a"), sb("1"));
  w.export_all();
  w.set(b("b"), sb("2"));
  KvWrapper c = w.clone();
  c.set(b("a"), sb("changed"));
  EXPECT_EQ(w.get(b("a"))->chars(), "1");
  EXPECT_EQ(c.get(b("b"))->chars(), "2");
  KvWrapper shared = w.share();
  shared.remove(b("b"));
  EXPECT_FALSE(w.contains_key(b("b")));
}

TEST(KvWrapper, RemoveEqualEntriesAndKeepKeys) {
  KvWrapper a(make_shared_store(std::make_unique<MemKvStore>()));
  KvWrapper other(make_shared_store(std::make_unique<MemKvStore>()));
  for (auto [k, v] : {std::pair{"x", "1"}, {"y", "2"}, {"z", "3"}}) a.set(b(k), sb(v));
  other.set(b("x"), sb("1"));
  other.set(b("y"), sb("different"));
  a.remove_unchanged(other);
  EXPECT_EQ(a.entries().size(), 2u);
  EXPECT_FALSE(a.contains_key(b("x")));
  a.keep_only_keys({sb("z")});
  ASSERT_EQ(a.entries().size(), 1u);
  EXPECT_EQ(a.entries()[0].first.chars(), "z");
  a.remove_unchanged(a);
  EXPECT_TRUE(a.is_empty());

  a.set_frontiers(sb("first"));
  a.set_frontiers(sb("second"));
  ASSERT_TRUE(a.get(b("fr")));
  EXPECT_EQ(a.get(b("fr"))->chars(), "second");
}

}  // namespace
}  // namespace sevo
