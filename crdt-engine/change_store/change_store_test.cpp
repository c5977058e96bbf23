#include "change_store/change_store.h"

#include <gtest/gtest.h>

#include <random>

#include "kv_store/mem_kv_store.h"

namespace sevo {
namespace {

const ContainerID kMap = ContainerID::root("map", ContainerType::Map);
const ContainerID kText = ContainerID::root("text", ContainerType::Text);

struct Fixture {
  SharedArena arena;
  std::shared_ptr<std::atomic<int64_t>> interval = std::make_shared<std::atomic<int64_t>>(1000);
  ChangeStore store = ChangeStore::new_mem(arena, interval);
  std::map<PeerID, std::pair<Counter, Lamport>> ends;  // next counter and Lamport per peer
  std::vector<Change> all;                              // every change inserted, in order

  // A change of `n` map ops continuing the peer, `gap` Lamport numbers after its last.
  Change make(PeerID peer, size_t n, Lamport gap, int64_t timestamp = 0) {
    auto& [counter, lamport] = ends[peer];
    Change c;
    c.id = ID{peer, counter};
    c.lamport = lamport + gap;
    // A Lamport gap comes from a dependency on another peer's later op.
    std::vector<ID> deps;
    if (counter > 0) deps.push_back(ID{peer, counter - 1});
    if (gap > 0) deps.push_back(ID{99, static_cast<Counter>(c.lamport)});
    c.deps = Frontiers::from_ids(deps);
    c.timestamp = timestamp;
    for (size_t i = 0; i < n; ++i) {
      c.push_op(Op{counter + static_cast<Counter>(i), arena.register_container(kMap),
                   InnerContent{MapSet{"k" + std::to_string(i % 3), SevoValue(int64_t(i))}}});
    }
    counter += static_cast<Counter>(n);
    lamport = c.lamport + static_cast<Lamport>(n);
    return c;
  }
  void insert(PeerID peer, size_t n, Lamport gap, ChangeStoreJournal* journal = nullptr) {
    // Later timestamps keep imported changes from merging.
    Change c = make(peer, n, gap, static_cast<int64_t>(all.size()));
    all.push_back(c);
    store.insert_change(std::move(c), true, false, journal);
  }
  VersionVector vv() const {
    VersionVector v;
    for (const auto& [peer, e] : ends) v.insert(peer, e.first);
    return v;
  }
  // A new store loaded from this one's exported file.
  ChangeStore reloaded() {
    Bytes file = store.encode_all(vv(), Frontiers());
    ChangeStore fresh = ChangeStore::new_mem(arena, interval);
    auto r = fresh.decode_all(file);
    EXPECT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->vv, vv());
    return fresh;
  }
};

// The change of the peer with the greatest Lamport number not above `lamport`.
std::optional<Change> brute_force(const std::vector<Change>& all, PeerID peer, Lamport lamport) {
  std::optional<Change> best;
  for (const Change& c : all) {
    if (c.id.peer == peer && c.lamport <= lamport && (!best || c.lamport > best->lamport)) best = c;
  }
  return best;
}

void expect_lookups_match(const ChangeStore& store, const std::vector<Change>& all, const char* where) {
  for (PeerID peer : {PeerID{1}, PeerID{2}, PeerID{3}}) {
    for (Lamport l = 0; l < 3000; l += 7) {
      auto got = store.get_change_by_lamport_lte(peer, l);
      auto want = brute_force(all, peer, l);
      ASSERT_EQ(got.has_value(), want.has_value()) << where << " peer " << peer << " L " << l;
      // Changes that continue each other may have been merged into one.
      if (want) {
        EXPECT_LE((*got)->id.counter, want->id.counter) << where << " peer " << peer << " L " << l;
        EXPECT_GT((*got)->ctr_end(), want->id.counter) << where << " peer " << peer << " L " << l;
      }
    }
  }
}

TEST(ChangeStore, LamportLookupMatchesBruteForceInMemoryAndStored) {
  Fixture f;
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    PeerID peer = 1 + rng() % 2;
    f.insert(peer, 1 + rng() % 40, static_cast<Lamport>(rng() % 3 == 0 ? rng() % 30 : 0));
  }
  ASSERT_GT(f.store.block_count(), 4u);
  expect_lookups_match(f.store, f.all, "memory");
  ChangeStore stored = f.reloaded();
  EXPECT_EQ(stored.block_count(), 0u);
  expect_lookups_match(stored, f.all, "stored");
  // Some blocks cached, others only stored: holes in memory are looked past.
  ChangeStore mixed = f.reloaded();
  for (size_t i = 0; i < f.all.size(); i += 37) (void)mixed.get_change(f.all[i].id);
  expect_lookups_match(mixed, f.all, "mixed");
}

TEST(ChangeStore, GetChangeFindsEveryOpAndNothingElse) {
  Fixture f;
  for (int i = 0; i < 120; ++i) f.insert(1 + i % 2, 1 + i % 5, 0);
  ChangeStore stored = f.reloaded();
  for (ChangeStore* s : {&f.store, &stored}) {
    for (const Change& c : f.all) {
      for (Counter k = c.id.counter; k < c.ctr_end(); ++k) {
        auto got = s->get_change(ID{c.id.peer, k});
        ASSERT_TRUE(got);
        EXPECT_LE((*got)->id.counter, k);
        EXPECT_GT((*got)->ctr_end(), k);
      }
    }
    EXPECT_FALSE(s->get_change(ID{1, f.ends[1].first}));
    EXPECT_FALSE(s->get_change(ID{9, 0}));
  }
  // A looked-up block stays cached.
  size_t before = stored.block_count();
  (void)stored.get_change(f.all[0].id);
  EXPECT_EQ(stored.block_count(), before);
}

TEST(ChangeStore, LoadingARangeBringsItsBlocksAndTheOneHoldingTheStart) {
  Fixture f;
  for (int i = 0; i < 3000; ++i) f.insert(1 + i % 2, 2, 0);
  ChangeStore stored = f.reloaded();
  Counter mid = f.ends[1].first / 2;
  stored.load_blocks_in_range(ChangeStore::BoundKind::kIncluded, ID{1, mid}, ChangeStore::BoundKind::kExcluded,
                              ID{1, INT32_MAX});
  size_t loaded = stored.block_count();
  EXPECT_GT(loaded, 1u);
  // Every block from the one holding `mid` to the peer's last is in memory:
  // looking them up adds nothing.
  for (Counter k = mid; k < f.ends[1].first; k += 50) ASSERT_TRUE(stored.get_change(ID{1, k}));
  EXPECT_EQ(stored.block_count(), loaded);
  // An excluded start at the largest counter does not wrap around.
  stored.load_blocks_in_range(ChangeStore::BoundKind::kExcluded, ID{2, INT32_MAX}, ChangeStore::BoundKind::kUnbounded,
                              ID{});
  EXPECT_EQ(stored.block_count(), loaded + 1);  // peer 2's last block, which holds the start's counter
}

TEST(ChangeStore, SmallChangesShareBlocksAndFullBlocksOpenNewOnes) {
  Fixture f;
  for (int i = 0; i < 2000; ++i) f.insert(1, 2, 0);
  size_t blocks = f.store.block_count();
  EXPECT_GT(blocks, 1u);
  EXPECT_LT(blocks, 100u);
  // Every block but the last was full when the next one opened.
  auto nodes = f.store.get_last_dag_nodes_for_peer(1);
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->back()->end_counter(), f.ends[1].first);
}

TEST(ChangeStore, LocalEditsMergeWithinTheInterval) {
  Fixture f;
  f.interval->store(1);
  Change a = f.make(1, 1, 0, 100);
  Change b = f.make(1, 1, 0, 101);
  Change c = f.make(1, 1, 0, 105);
  f.store.insert_change(a, true, true, nullptr);
  f.store.insert_change(b, true, true, nullptr);
  f.store.insert_change(c, true, true, nullptr);
  auto first = f.store.get_change(ID{1, 1});
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->id, (ID{1, 0}));
  EXPECT_EQ((*first)->atom_len(), 2u);
  EXPECT_EQ((*f.store.get_change(ID{1, 2}))->id, (ID{1, 2}));
}

TEST(ChangeStore, LargeTextInsertIsCutAndMergedBack) {
  Fixture f;
  f.interval->store(0);
  std::string text(10000, 'x');
  auto alloc = f.arena.alloc_str_with_slice(text);
  Change c;
  c.id = ID{1, 0};
  c.deps = Frontiers(ID{2, 0});
  c.timestamp = 5;
  c.push_op(Op{0, f.arena.register_container(kText),
               InnerContent{InnerListOp{InnerListInsertText{alloc.bytes, alloc.unicode_start, 10000, 0}}}});
  f.store.insert_change(std::move(c), true, true, nullptr);
  EXPECT_EQ(f.store.block_count(), 1u);
  auto got = f.store.get_change(ID{1, 9999});
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)->id, (ID{1, 0}));
  EXPECT_EQ((*got)->atom_len(), 10000u);
  EXPECT_EQ(got->block()->estimated_size(), 4096u);
}

TEST(ChangeStore, FlushWritesOnlyChangedBlocks) {
  Fixture f;
  for (int i = 0; i < 200; ++i) f.insert(1 + i % 3, 3, 0);
  f.store.flush_and_compact(f.vv(), Frontiers());
  size_t written = f.store.blocks_written();
  EXPECT_EQ(written, f.store.block_count());
  f.store.flush_and_compact(f.vv(), Frontiers());
  EXPECT_EQ(f.store.blocks_written(), written);
  f.insert(2, 1, 0);  // extends peer 2's last block
  f.store.flush_and_compact(f.vv(), Frontiers());
  EXPECT_EQ(f.store.blocks_written(), written + 1);
  // The extended block replaced the stored one under its key.
  ChangeStore stored = f.reloaded();
  EXPECT_TRUE(stored.get_change(f.all.back().id));
}

TEST(ChangeStore, DamagedStoredBlocksAnswerNothing) {
  Fixture f;
  for (int i = 0; i < 5; ++i) f.insert(1, 2, 0);
  f.store.flush_and_compact(f.vv(), Frontiers());
  // A file whose only block is cut short.
  auto kv = std::make_unique<MemKvStore>();
  kv->set(ID{1, 0}.to_bytes(), SharedBytes(Bytes{0x00, 0x0A, 0x00}));
  kv->set(support::as_bytes(std::string_view("vv")), SharedBytes(f.vv().encode()));
  kv->set(support::as_bytes(std::string_view("fr")), SharedBytes(Frontiers().encode()));
  SharedBytes file = kv->export_all();
  ChangeStore broken = ChangeStore::new_mem(f.arena, f.interval);
  ASSERT_TRUE(broken.decode_all(file.view()));
  EXPECT_FALSE(broken.get_change(ID{1, 3}));
  EXPECT_FALSE(broken.get_change_by_lamport_lte(1, 3));
  EXPECT_FALSE(broken.get_dag_nodes_that_contains(ID{1, 3}));

  ChangeStore bad = ChangeStore::new_mem(f.arena, f.interval);
  Bytes junk = {1, 2, 3};
  EXPECT_FALSE(bad.decode_all(junk));
}

TEST(ChangeStore, RollbackRestoresBlocksAsTheyWere) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.insert(1, 2, 0);
  ChangeStore before = ChangeStore::new_mem(f.arena, f.interval);
  auto snapshot = f.all;
  ChangeStoreJournal journal{f.vv(), {}};
  f.insert(1, 2, 0, &journal);
  f.insert(2, 2, 0, &journal);
  auto held = f.store.get_change(ID{1, 6});
  f.store.rollback(journal);
  EXPECT_FALSE(f.store.get_change(ID{1, 6}));
  EXPECT_FALSE(f.store.get_change(ID{2, 0}));
  auto again = f.store.get_change(ID{1, 5});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->ctr_end(), 6);
  // A change handed out before the rollback still reads its block.
  ASSERT_TRUE(held);
  EXPECT_EQ((*held)->id, (ID{1, 6}));
}

}  // namespace
}  // namespace sevo
