#include "sevo/change_store/change_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sevo/kv_store/mem_kv_store.h"

namespace sevo {
namespace {

const ContainerID kMap = ContainerID::root("map", ContainerType::Map);
const ContainerID kText = ContainerID::root("text", ContainerType::Text);

struct Fixture {
  SharedArena arena;
  std::shared_ptr<std::atomic<int64_t>> interval = std::make_shared<std::atomic<int64_t>>(1000);
  ChangeStore store = ChangeStore::new_mem(arena.share(), interval);
  std::map<PeerID, std::pair<Counter, Lamport>> ends;  // next counter and Lamport per peer
  std::vector<Change> all;                              // every change inserted, in order

  Fixture() = default;
  Fixture(Fixture&&) = default;
  // A fixture over the same arena and store that goes on counting from here.
  Fixture twin() const {
    Fixture t;
    t.arena = arena.share();
    t.interval = interval;
    t.store = store.share();
    t.ends = ends;
    t.all = all;
    return t;
  }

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
    ChangeStore fresh = ChangeStore::new_mem(arena.share(), interval);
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
  ChangeStore broken = ChangeStore::new_mem(f.arena.share(), f.interval);
  ASSERT_TRUE(broken.decode_all(file.view()));
  EXPECT_FALSE(broken.get_change(ID{1, 3}));
  EXPECT_FALSE(broken.get_change_by_lamport_lte(1, 3));
  EXPECT_FALSE(broken.get_dag_nodes_that_contains(ID{1, 3}));

  ChangeStore bad = ChangeStore::new_mem(f.arena.share(), f.interval);
  Bytes junk = {1, 2, 3};
  EXPECT_FALSE(bad.decode_all(junk));
}

// A stored block is found by its key; one whose header names another peer or
// another first counter than its key must answer nothing, never stop the
// program or hand out another peer's changes.
TEST(ChangeStore, StoredBlockUnderAKeyItContradictsAnswersNothing) {
  Fixture f;
  f.ends[1] = {5, 5};
  for (int i = 0; i < 3; ++i) f.insert(1, 2, 0);
  Bytes file = f.store.encode_all(f.vv(), Frontiers());
  MemKvStore source;
  ASSERT_TRUE(source.import_all(SharedBytes(file)));
  auto block = source.get(ID{1, 5}.to_bytes());
  ASSERT_TRUE(block);

  struct Case {
    const char* name;
    ID key;     // where the block of peer 1 starting at counter 5 is stored
    ID lookup;  // a change the key claims
  };
  const Case cases[] = {
      {"first counter before the block's", ID{1, 0}, ID{1, 2}},
      {"first counter inside the block", ID{1, 6}, ID{1, 7}},
      {"another peer", ID{3, 0}, ID{3, 0}},
      {"another peer at the same counter", ID{3, 5}, ID{3, 6}},
  };
  for (const Case& c : cases) {
    auto kv = std::make_unique<MemKvStore>();
    kv->set(c.key.to_bytes(), *block);
    VersionVector vv;
    vv.insert(c.key.peer, 11);
    kv->set(support::as_bytes(std::string_view("vv")), SharedBytes(vv.encode()));
    kv->set(support::as_bytes(std::string_view("fr")), SharedBytes(Frontiers().encode()));
    ChangeStore store = ChangeStore::new_mem(f.arena.share(), f.interval);
    ASSERT_TRUE(store.decode_all(kv->export_all().view())) << c.name;
    EXPECT_FALSE(store.get_change(c.lookup)) << c.name;
    EXPECT_FALSE(store.get_change_by_lamport_lte(c.key.peer, 100)) << c.name;
    EXPECT_TRUE(store.iter_changes(IdSpan::make(c.key.peer, 0, 11)).empty()) << c.name;
    EXPECT_EQ(store.change_num(), 0u) << c.name;
  }
}

TEST(ChangeStore, RollbackRestoresBlocksAsTheyWere) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.insert(1, 2, 0);
  ChangeStore before = ChangeStore::new_mem(f.arena.share(), f.interval);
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

// A store with several blocks per peer, built from random change lengths.
Fixture filled(unsigned seed) {
  Fixture f;
  std::mt19937 rng(seed);
  for (int i = 0; i < 200; ++i) f.insert(1 + rng() % 3, 1 + rng() % 30, static_cast<Lamport>(rng() % 4 == 0 ? 5 : 0));
  return f;
}

std::vector<ID> ids_of(const std::vector<Change>& changes) {
  std::vector<ID> out;
  for (const Change& c : changes) out.push_back(c.id);
  return out;
}

std::vector<Change> visited(const ChangeStore& store) {
  std::vector<Change> out;
  store.visit_all_changes([&](const Change& c) { out.push_back(c); });
  return out;
}

std::vector<Change> sorted_by_id(std::vector<Change> all) {
  std::sort(all.begin(), all.end(), [](const Change& a, const Change& b) { return a.id < b.id; });
  return all;
}

TEST(ChangeStoreQueries, IterChangesMatchesBruteForceInMemoryAndStored) {
  Fixture f = filled(5);
  ChangeStore stored = f.reloaded();
  EXPECT_TRUE(stored.iter_changes(IdSpan::make(1, 4, 4)).empty());
  EXPECT_EQ(stored.block_count(), 0u) << "an empty span loads nothing";
  const std::vector<Change> all = sorted_by_id(f.all);
  for (const ChangeStore* store : {&f.store, &stored}) {
    for (PeerID peer : {PeerID{0}, PeerID{1}, PeerID{2}, PeerID{3}, PeerID{4}}) {
      Counter end = f.ends.count(peer) ? f.ends[peer].first : 0;
      for (Counter s = 0; s <= end + 3; s += 37) {
        for (Counter e = s; e <= end + 40; e += 41) {
          std::vector<ID> want;
          for (const Change& c : all) {
            if (s < e && c.id.peer == peer && c.id.counter < e && c.ctr_end() > s) want.push_back(c.id);
          }
          std::vector<ID> got;
          for (const StoredChange& c : store->iter_changes(IdSpan::make(peer, s, e))) got.push_back(c->id);
          ASSERT_EQ(got, want) << "peer " << peer << " [" << s << ", " << e << ")";
        }
      }
    }
  }
}

TEST(ChangeStoreQueries, CountsAndVisitsEveryChangeOnce) {
  Fixture f = filled(6);
  EXPECT_EQ(f.store.change_num(), f.all.size());
  EXPECT_EQ(ids_of(visited(f.store)), ids_of(sorted_by_id(f.all)));
  ChangeStore stored = f.reloaded();
  EXPECT_EQ(stored.change_num(), f.all.size());
  EXPECT_EQ(visited(stored), sorted_by_id(f.all));
}

TEST(ChangeStoreQueries, KvSizeCountsOnlyWrittenBytes) {
  Fixture f = filled(7);
  EXPECT_EQ(f.store.kv_size(), 0u);
  Bytes file = f.store.encode_all(f.vv(), Frontiers());
  EXPECT_GT(f.store.kv_size(), 0u);
}

TEST(ChangeStoreQueries, ForkSharesNothingMutableWithItsOrigin) {
  Fixture f = filled(8);
  ChangeStore fork = f.store.fork(f.arena.share(), f.interval, f.vv(), Frontiers());
  EXPECT_FALSE(fork.same_store(f.store));
  EXPECT_EQ(visited(fork), sorted_by_id(f.all));
  const size_t origin_size = f.store.kv_size();
  EXPECT_EQ(fork.kv_size(), origin_size);

  // The fork grows on its own: the origin neither sees the change nor its bytes.
  Fixture other = f.twin();
  Change extra = other.make(1, 3, 0, 1000);
  ASSERT_TRUE(fork.get_last_dag_nodes_for_peer(1));
  fork.insert_change(extra, true, false, nullptr);
  fork.flush_and_compact(other.vv(), Frontiers());
  EXPECT_EQ(fork.change_num(), f.all.size() + 1);
  EXPECT_EQ(f.store.change_num(), f.all.size());
  EXPECT_EQ(f.store.kv_size(), origin_size);
  EXPECT_TRUE(f.store.iter_changes(IdSpan::make(1, extra.id.counter, extra.ctr_end())).empty());

  // And the origin grows without the fork seeing it.
  f.insert(2, 4, 0);
  f.store.flush_and_compact(f.vv(), Frontiers());
  EXPECT_TRUE(fork.iter_changes(IdSpan::make(2, f.all.back().id.counter, f.all.back().ctr_end())).empty());
}

TEST(ChangeStoreQueries, ExportFromHoldsExactlyTheChangesAfterTheStart) {
  Fixture f = filled(9);
  const VersionVector latest = f.vv();
  auto at = [&](Counter c1, Counter c2, Counter c3) {
    VersionVector v;
    if (c1 >= 0) v.insert(1, c1);
    if (c2 >= 0) v.insert(2, c2);
    if (c3 >= 0) v.insert(3, c3);
    return v;
  };
  const Counter mid1 = f.all[40].id.counter + 1;  // inside a change of peer f.all[40].id.peer
  struct Case {
    const char* name;
    VersionVector start;
  };
  const Case cases[] = {
      {"from nothing", VersionVector()},
      {"from the latest", latest},
      {"inside changes", at(mid1, mid1 / 2 + 1, 7)},
      {"one peer only", at(-1, latest.get_or_zero(2) / 3, -1)},
      {"beyond one peer", at(latest.get_or_zero(1) + 5, 0, 1)},
  };
  for (const Case& c : cases) {
    Frontiers start_fr = c.start.empty() ? Frontiers() : Frontiers(ID{1, std::max<Counter>(c.start.get_or_zero(1), 1) - 1});
    Bytes file = f.store.export_from(c.start, start_fr, latest, Frontiers());
    ChangeStore fresh = ChangeStore::new_mem(f.arena.share(), f.interval);
    auto decoded = fresh.decode_all(file);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message();
    EXPECT_EQ(decoded->vv, latest) << c.name;
    if (!c.start.empty()) {
      ASSERT_TRUE(decoded->shallow_start) << c.name;
      EXPECT_EQ(decoded->shallow_start->first, c.start) << c.name;
      EXPECT_EQ(decoded->shallow_start->second, start_fr) << c.name;
    }
    std::vector<Change> want;
    for (const Change& ch : sorted_by_id(f.all)) append_change_beyond(ch, c.start, want);
    EXPECT_EQ(ids_of(visited(fresh)), ids_of(want)) << c.name;
    // A history that starts late still answers spans that begin before it.
    for (PeerID peer : {PeerID{1}, PeerID{2}, PeerID{3}}) {
      std::vector<ID> want_peer;
      for (const Change& ch : want) {
        if (ch.id.peer == peer) want_peer.push_back(ch.id);
      }
      std::vector<ID> got_peer;
      for (const StoredChange& ch : fresh.iter_changes(IdSpan::make(peer, 0, latest.get_or_zero(peer)))) {
        got_peer.push_back(ch->id);
      }
      EXPECT_EQ(got_peer, want_peer) << c.name << " peer " << peer;
    }
    std::vector<Change> got = visited(fresh);
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ops, want[i].ops) << c.name << " change " << i;
      EXPECT_EQ(got[i].lamport, want[i].lamport) << c.name << " change " << i;
    }
  }
}

TEST(ChangeStoreQueries, TrimAndAppendBeyondCutAtTheCounter) {
  Fixture f;
  const Change c = f.make(1, 10, 0);  // counters 0..10
  struct Case {
    Counter at;
    bool kept;
    Counter first;
    size_t len;
  };
  const Case cases[] = {{0, true, 0, 10}, {4, true, 4, 6}, {9, true, 9, 1}, {10, false, 0, 0}, {15, false, 0, 0}};
  for (const Case& k : cases) {
    Change t = c;
    ASSERT_EQ(trim_change_to_counter(t, k.at), k.kept) << k.at;
    VersionVector v;
    v.insert(1, k.at);
    std::vector<Change> out;
    append_change_beyond(c, v, out);
    ASSERT_EQ(out.size(), k.kept ? 1u : 0u) << k.at;
    if (!k.kept) continue;
    EXPECT_EQ(t.id.counter, k.first) << k.at;
    EXPECT_EQ(t.atom_len(), k.len) << k.at;
    EXPECT_EQ(t.lamport, c.lamport + static_cast<Lamport>(k.first)) << k.at;
    EXPECT_EQ(out[0], t) << k.at;
  }
  Change empty;
  empty.id = ID{1, 3};
  EXPECT_TRUE(trim_change_to_counter(empty, 3));
  EXPECT_FALSE(trim_change_to_counter(empty, 4));
}

TEST(ChangeStoreQueries, RootNamesAreCollectedOnceAndKeptCurrent) {
  Fixture f = filled(10);
  const std::unordered_set<InternalString> none;
  EXPECT_FALSE(f.store.root_history_contains_any(none));
  ChangeStore stored = f.reloaded();
  // In memory, from stored blocks, and from stored blocks partly loaded.
  ChangeStore partly = f.reloaded();
  (void)partly.get_change(f.all[3].id);
  (void)partly.change_num();
  for (const ChangeStore* store : {&f.store, &stored, &partly}) {
    EXPECT_TRUE(store->root_history_contains_any({"map", "other"}));
    EXPECT_FALSE(store->root_history_contains_any({"text", "other"}));
  }
  // Once known, insertion adds the names of new root containers.
  ASSERT_TRUE(stored.get_last_dag_nodes_for_peer(1));
  Change c = f.make(1, 1, 0, 5000);
  Change late;
  late.id = c.id;
  late.lamport = c.lamport;
  late.deps = c.deps;
  late.timestamp = c.timestamp;
  late.push_op(Op{c.id.counter, f.arena.register_container(ContainerID::root("late", ContainerType::Map)),
                  InnerContent{MapSet{"k", SevoValue(int64_t(1))}}});
  stored.insert_change(late, true, false, nullptr);
  EXPECT_TRUE(stored.root_history_contains_any({"late"}));
  EXPECT_FALSE(stored.root_history_contains_any({"text"}));
}

TEST(ChangeStoreQueries, TooManyRootNamesAnswerTrueForAnyName) {
  Fixture f;
  Change c;
  c.id = ID{1, 0};
  const std::string pad(1000, 'n');
  for (int i = 0; i < 263; ++i) {
    ContainerID id = ContainerID::root(pad + std::to_string(i), ContainerType::Map);
    c.push_op(Op{i, f.arena.register_container(id), InnerContent{MapSet{"k", SevoValue(int64_t(i))}}});
  }
  f.store.insert_change(c, true, false, nullptr);
  EXPECT_TRUE(f.store.root_history_contains_any({"absent"}));
  EXPECT_TRUE(f.store.root_history_contains_any({"absent too"}));

  Fixture small;
  small.insert(1, 3, 0);
  EXPECT_FALSE(small.store.root_history_contains_any({"absent"}));
}

TEST(ChangeStoreQueries, NodesOfStoredBlocksMatchNodesOfParsedBlocks) {
  Fixture f = filled(11);
  ChangeStore stored = f.reloaded();
  auto same = [](const std::optional<std::vector<AppDagNode>>& a, const std::optional<std::vector<AppDagNode>>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->size() != b->size()) return false;
    for (size_t i = 0; i < a->size(); ++i) {
      const AppDagNodeInner& x = *(*a)[i];
      const AppDagNodeInner& y = *(*b)[i];
      if (x.peer != y.peer || x.cnt != y.cnt || x.lamport != y.lamport || x.len != y.len || !(x.deps == y.deps)) return false;
    }
    return true;
  };
  for (size_t i = 0; i < f.all.size(); i += 9) {
    ID id = f.all[i].id_last();
    EXPECT_TRUE(same(stored.get_dag_nodes_that_contains(id), f.store.get_dag_nodes_that_contains(id))) << i;
  }
  for (PeerID peer : {PeerID{1}, PeerID{3}, PeerID{7}}) {
    EXPECT_TRUE(same(stored.get_last_dag_nodes_for_peer(peer), f.store.get_last_dag_nodes_for_peer(peer))) << peer;
  }
  EXPECT_FALSE(stored.get_dag_nodes_that_contains(ID{1, f.ends[1].first}));
  EXPECT_FALSE(stored.get_dag_nodes_that_contains(ID{7, 0}));
}

}  // namespace
}  // namespace sevo
