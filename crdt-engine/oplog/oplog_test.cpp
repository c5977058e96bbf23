#include "sevo/oplog/oplog.h"

#include <gtest/gtest.h>

#include <random>

#include "sevo/versions/test_dag.h"

namespace sevo {
namespace {

// Builds changes as a document would: local commits through the open
// transaction's node, on a map, a text and a list container.
class Writer {
 public:
  explicit Writer(OpLog& oplog) : oplog_(oplog) {}

  // One local change of `n` ops by `peer` on the container kind `kind`.
  Change commit(PeerID peer, size_t n = 1, ContainerType kind = ContainerType::Text, int64_t timestamp = 0) {
    Change c = make(peer, n, kind, timestamp);
    AppDag& dag = oplog_.dag();
    dag.set_pending_txn_node(std::make_shared<const AppDagNodeInner>(peer, c.id.counter, c.lamport, c.deps, c.atom_len()));
    dag.advance_version_for_txn(c.id_last(), c.deps);
    oplog_.insert_new_change(c, true);
    return c;
  }

  // A change as a local commit would build it, without appending it.
  Change make(PeerID peer, size_t n, ContainerType kind, int64_t timestamp = 0) {
    Change c;
    c.id = oplog_.next_id(peer);
    c.deps = oplog_.dag().frontiers();
    c.lamport = *oplog_.dag().get_change_lamport_from_deps(c.deps);
    c.timestamp = timestamp;
    const SharedArena& arena = oplog_.arena();
    for (size_t i = 0; i < n; ++i) {
      Counter counter = c.id.counter + static_cast<Counter>(i);
      if (kind == ContainerType::Map) {
        c.push_op(arena.convert_single_op(ContainerID::root("m", ContainerType::Map), counter,
                                          RawOpContent{MapSet{"k", SevoValue(int64_t{counter})}}));
      } else if (kind == ContainerType::List) {
        c.push_op(arena.convert_single_op(ContainerID::root("l", ContainerType::List), counter,
                                          RawOpContent{ListOp{ListOp::Insert{ListSlice::from_values({SevoValue(1)}), i}}}));
      } else {
        c.push_op(arena.convert_single_op(ContainerID::root("t", ContainerType::Text), counter,
                                          RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str("x"), i}}}));
      }
    }
    return c;
  }

 private:
  OpLog& oplog_;
};

// Every stored change of an op log, in an order in which each comes after
// the changes it depends on.
std::vector<Change> all_changes(const OpLog& oplog) {
  std::vector<Change> out;
  auto walk = oplog.iter_causally_from_lca({}, {}, oplog.dag().vv(), oplog.dag().frontiers());
  while (auto item = walk.iter.next()) {
    // The range may run past the change when its node spans several changes.
    const Change& c = *item->change;
    Counter end = std::min(item->range.end, c.ctr_end());
    out.push_back(item->range.start == c.id.counter && end == c.ctr_end()
                      ? c
                      : c.slice(static_cast<size_t>(item->range.start - c.id.counter),
                                static_cast<size_t>(end - c.id.counter)));
  }
  return out;
}

// Peers editing concurrently and merging from time to time.
void random_history(std::mt19937& rng, std::vector<std::unique_ptr<OpLog>>& docs, int steps) {
  std::vector<Writer> writers;
  for (auto& d : docs) writers.emplace_back(*d);
  for (int i = 0; i < steps; ++i) {
    size_t k = rng() % docs.size();
    if (rng() % 4 == 0) {
      size_t from = rng() % docs.size();
      if (from != k) {
        ASSERT_TRUE(apply_decoded_changes_to_oplog(*docs[k], all_changes(*docs[from])));
      }
    } else {
      ContainerType kinds[] = {ContainerType::Text, ContainerType::Map, ContainerType::List};
      writers[k].commit(100 + k, 1 + rng() % 3, kinds[rng() % 3]);
    }
  }
}

std::unique_ptr<OpLog> new_oplog() { return std::make_unique<OpLog>(SharedArena(), Configure()); }

TEST(OpLog, NextIdStripAndOpLookup) {
  auto oplog = new_oplog();
  Writer w(*oplog);
  EXPECT_EQ(oplog->next_id(7), (ID{7, 0}));
  Change first = w.commit(7, 5, ContainerType::Map);
  EXPECT_EQ(oplog->next_id(7), (ID{7, 5}));
  EXPECT_EQ(oplog->count_ops(), 5u);
  EXPECT_EQ(oplog->shared_op_count()->load(), 5u);

  auto found = oplog->get_op_containing(ID{7, 1});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->second, 1u);
  EXPECT_FALSE(oplog->get_op_containing(ID{7, 5}));
  EXPECT_FALSE(oplog->get_change_at(ID{8, 0}));

  Change later = w.make(7, 5, ContainerType::Text);  // counters 5..9
  Change overlap = later;
  overlap.id = ID{7, 3};
  overlap.lamport = 3;
  for (size_t i = 0; i < overlap.ops.size(); ++i) overlap.ops[i].counter = 3 + static_cast<Counter>(i);
  auto stripped = oplog->strip_known_prefix(overlap);  // holds 0..4
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->id, (ID{7, 5}));
  EXPECT_EQ(stripped->lamport, 5u);
  EXPECT_FALSE(oplog->strip_known_prefix(first));
  Change other = later;
  other.id.peer = 9;
  EXPECT_EQ(*oplog->strip_known_prefix(other), other);
}

TEST(OpLog, OnePeerTypingKeepsOneGraphNode) {
  auto oplog = new_oplog();
  Writer w(*oplog);
  for (int i = 0; i < 500; ++i) w.commit(1);
  EXPECT_EQ(oplog->dag().total_parsed_dag_node(), 1u);
  EXPECT_EQ(oplog->count_ops(), 500u);
  oplog->check_dag_correctness();
}

TEST(OpLog, RemoteChangeRoundTrip) {
  auto oplog = new_oplog();
  Writer w(*oplog);
  w.commit(1, 3, ContainerType::Text);
  w.commit(1, 2, ContainerType::List);
  // Two local commits within the merge interval are stored as one change.
  auto remote = oplog->get_remote_change_at(ID{1, 0});
  ASSERT_TRUE(remote);
  ASSERT_EQ(remote->ops.size(), 2u);
  EXPECT_EQ(remote->ops[0].container, ContainerID::root("t", ContainerType::Text));
  const auto& ins = std::get<ListOp::Insert>(std::get<ListOp>(remote->ops[0].content.v).v);
  EXPECT_EQ(std::get<RawStr>(ins.slice.v).str, "xxx");
  auto list = oplog->get_remote_change_at(ID{1, 4});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->id, (ID{1, 0}));
  const auto& lins = std::get<ListOp::Insert>(std::get<ListOp>(list->ops[1].content.v).v);
  EXPECT_EQ(std::get<std::vector<SevoValue>>(lins.slice.v).size(), 2u);
}

TEST(OpLog, Timestamps) {
  auto clock = std::make_shared<support::ManualClock>(1'700'000'000'499);
  OpLog oplog(SharedArena(), Configure(), clock);
  EXPECT_EQ(oplog.get_timestamp_for_next_txn(), 0);
  oplog.configure().record_timestamp->store(true);
  EXPECT_EQ(oplog.get_timestamp_for_next_txn(), 1'700'000'000);
  clock->set(1'700'000'000'500);
  EXPECT_EQ(oplog.get_timestamp_for_next_txn(), 1'700'000'001);
  EXPECT_EQ(oplog.get_greatest_timestamp({}), 0);
  Writer w(oplog);
  Change c = w.commit(1, 1, ContainerType::Map, -5);
  EXPECT_EQ(oplog.get_greatest_timestamp(Frontiers(c.id_last())), 0);
  w.commit(2, 1, ContainerType::Map, 42);
  EXPECT_EQ(oplog.get_greatest_timestamp(oplog.dag().frontiers()), 42);
  EXPECT_EQ(oplog.get_timestamp_of_version(Frontiers{ID{2, 0}, ID{9, 9}}), 42);
}

TEST(OpLog, ImportInAnyOrderConverges) {
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<OpLog>> docs;
    for (int i = 0; i < 3; ++i) docs.push_back(new_oplog());
    random_history(rng, docs, 40);
    std::vector<Change> changes;
    for (auto& d : docs) {
      auto c = all_changes(*d);
      changes.insert(changes.end(), c.begin(), c.end());
    }
    std::shuffle(changes.begin(), changes.end(), rng);
    auto target = new_oplog();
    // In small batches, so that waiting changes are released across batches too.
    for (size_t i = 0; i < changes.size(); i += 5) {
      std::vector<Change> batch(changes.begin() + static_cast<ptrdiff_t>(i),
                                changes.begin() + static_cast<ptrdiff_t>(std::min(i + 5, changes.size())));
      ASSERT_TRUE(apply_decoded_changes_to_oplog(*target, batch));
    }
    EXPECT_TRUE(target->pending_changes().empty()) << "round " << round;
    VersionVector all;
    for (auto& d : docs) all.merge(d->dag().vv());
    EXPECT_EQ(target->dag().vv(), all);
    target->check_dag_correctness();
  }
}

// Lazy parsing must answer exactly what a fully parsed graph answers.
TEST(AppDag, LazyAnswersEqualFullyParsedOnes) {
  std::mt19937 rng(9);
  for (int round = 0; round < 10; ++round) {
    std::vector<std::unique_ptr<OpLog>> docs;
    for (int i = 0; i < 3; ++i) docs.push_back(new_oplog());
    random_history(rng, docs, 120);
    const OpLog& full = *docs[0];
    full.check_dag_correctness();
    AppDag lazy(full.change_store().share());
    lazy.set_loaded_version(full.dag().vv(), full.dag().frontiers(), full.dag().vv());
    EXPECT_EQ(lazy.total_parsed_dag_node(), 0u);
    std::vector<ID> ids;
    for (const auto& [peer, end] : full.dag().vv()) {
      for (int k = 0; k < 6; ++k) ids.push_back(ID{peer, static_cast<Counter>(rng() % end)});
    }
    std::shuffle(ids.begin(), ids.end(), rng);
    for (ID id : ids) {
      ASSERT_EQ(lazy.get_lamport(id), full.dag().get_lamport(id));
      ASSERT_EQ(lazy.get_vv(id), full.dag().get_vv(id));
    }
    for (size_t i = 0; i + 1 < ids.size(); ++i) {
      ASSERT_EQ(lazy.cmp_version(ids[i], ids[i + 1]), full.dag().cmp_version(ids[i], ids[i + 1]));
      Frontiers f{ids[i], ids[i + 1]};
      auto vv = full.dag().frontiers_to_vv(f);
      ASSERT_EQ(lazy.frontiers_to_vv(f), vv);
      ASSERT_EQ(lazy.vv_to_frontiers(*vv), full.dag().vv_to_frontiers(*vv));
    }
    lazy.check_dag_correctness();
  }
}

TEST(AppDag, FirstLookupParsesOnlyTheBlocksAboveIt) {
  auto oplog = new_oplog();
  Writer w(*oplog);
  Writer w2(*oplog);
  for (int i = 0; i < 200; ++i) {
    w.commit(1);
    w2.commit(2);  // alternating peers: one node per change
  }
  AppDag lazy(oplog->change_store().share());
  lazy.set_loaded_version(oplog->dag().vv(), oplog->dag().frontiers(), oplog->dag().vv());
  EXPECT_EQ(lazy.get_lamport(ID{1, 199}), oplog->dag().get_lamport(ID{1, 199}));
  // No more than the block that holds the id.
  EXPECT_LE(lazy.total_parsed_dag_node(), oplog->change_store().get_dag_nodes_that_contains(ID{1, 199})->size());
  EXPECT_EQ(lazy.get_lamport(ID{1, 400}), std::nullopt);
  EXPECT_EQ(lazy.get_lamport(ID{3, 0}), std::nullopt);
}

TEST(AppDag, DependencyInsideANodeSplitsIt) {
  auto a = new_oplog();
  Writer wa(*a);
  wa.commit(1, 10, ContainerType::Map);  // node 1: 0..9
  // Peer 2 builds on 1@4 only.
  Change c;
  c.id = ID{2, 0};
  c.deps = Frontiers(ID{1, 4});
  c.lamport = 5;
  c.ops.push_back(a->arena().convert_single_op(ContainerID::root("m", ContainerType::Map), 0,
                                               RawOpContent{MapSet{"z", SevoValue(1)}}));
  ASSERT_TRUE(apply_decoded_changes_to_oplog(*a, {c}));
  auto left = a->dag().get_node(ID{1, 4});
  auto right = a->dag().get_node(ID{1, 5});
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->last_id(), (ID{1, 4}));
  EXPECT_EQ(right->cnt, 5);
  EXPECT_EQ(a->dag().frontiers(), (Frontiers{ID{1, 9}, ID{2, 0}}));
  a->check_dag_correctness();
}

TEST(OpLog, ImportRejectsChangesThatLieAboutTheirHistory) {
  auto a = new_oplog();
  Writer wa(*a);
  wa.commit(1, 3, ContainerType::Map);
  Writer wb(*a);
  Change good = wb.make(2, 2, ContainerType::Map);
  struct Case {
    const char* name;
    std::function<void(Change&)> edit;
  };
  const Case cases[] = {
      {"wrong lamport", [](Change& c) { c.lamport += 7; }},
      {"gap between ops", [](Change& c) { c.ops[1].counter += 1; }},
      {"first op not at the change's counter", [](Change& c) { c.ops[0].counter = 1; }},
      {"a map op in a tree", [](Change& c) { c.ops[0].container = ContainerIdx::from_index_and_type(0, ContainerType::Tree); }},
  };
  for (const auto& tc : cases) {
    Change bad = good;
    tc.edit(bad);
    auto before_vv = a->dag().vv();
    auto r = apply_decoded_changes_to_oplog(*a, {bad});
    ASSERT_FALSE(r) << tc.name;
    EXPECT_EQ(r.error().kind(), SevoError::Kind::DecodeDataCorruptionError);
    EXPECT_EQ(a->dag().vv(), before_vv) << tc.name;
  }
  // Unknown dependencies are not an error: the change waits.
  Change waits = good;
  waits.deps = Frontiers(ID{5, 3});
  auto r = apply_decoded_changes_to_oplog(*a, {waits});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pending.size(), 1u);
  EXPECT_EQ(a->dag().frontiers_to_vv(Frontiers(ID{5, 3})), std::nullopt);
  EXPECT_FALSE(a->frontiers_in_graph(Frontiers(ID{5, 3})));
  EXPECT_FALSE(a->dag().cmp_frontiers(Frontiers(ID{5, 3}), {}));
  // Version vectors and op ids from outside that name ops the graph lacks.
  EXPECT_FALSE(a->dag().try_vv_to_frontiers(VersionVector{{1, 9}}));
  EXPECT_EQ(*a->dag().try_vv_to_frontiers(VersionVector{{1, 2}}), Frontiers(ID{1, 1}));
  EXPECT_FALSE(a->dag().try_cmp_version(ID{1, 0}, ID{5, 0}));
  EXPECT_FALSE(a->dag().get_vv(ID{1, -1}));
  EXPECT_FALSE(a->dag().get_lamport(ID{1, 3}));
  EXPECT_FALSE(a->get_change_with_lamport_lte(5, 10));
  EXPECT_FALSE(a->get_remote_change_at(ID{1, 3}));
}

// A failed import leaves op log, graph, store, pending changes and arena
// exactly as a twin that never saw it.
TEST(OpLog, FailedImportLeavesNoTrace) {
  {
    std::mt19937 rng(21);
    auto build = [&](std::mt19937 r) {
      std::vector<std::unique_ptr<OpLog>> docs;
      for (int i = 0; i < 2; ++i) docs.push_back(new_oplog());
      random_history(r, docs, 60);
      return docs;
    };
    auto docs = build(rng);
    auto twin = build(rng);
    OpLog& base = *docs[0];
    // A change waiting before the import, which the rollback must keep.
    Writer other_writer(*docs[1]);
    Change far = other_writer.make(300, 1, ContainerType::List);
    far.deps = Frontiers(ID{999, 0});
    ASSERT_TRUE(apply_decoded_changes_to_oplog(base, {far}));
    ASSERT_TRUE(apply_decoded_changes_to_oplog(*twin[0], {far}));
    EXPECT_FALSE(base.dag().same_state(docs[1]->dag())) << "the comparison must see differences";

    // The batch: new changes of another document (the later one first, so
    // it depends on an earlier one in the same batch), then a lie.
    auto source = new_oplog();
    ASSERT_TRUE(apply_decoded_changes_to_oplog(*source, all_changes(base)));
    Writer ws(*source);
    Change c1 = ws.commit(400, 3, ContainerType::List);
    Change c2 = ws.commit(400, 2, ContainerType::Text);
    Change c3 = ws.commit(401, 1, ContainerType::Map);
    Change bad = ws.make(402, 1, ContainerType::Map);
    bad.lamport += 3;
    std::vector<Change> batch{c2, c3, c1, bad};

    ArenaCheckpoint cp = base.arena().checkpoint_for_rollback();
    PreflightResult pre = base.preflight_import_changes(batch);
    EXPECT_TRUE(pre.has_applicable);
    EXPECT_TRUE(pre.needs_journal);
    base.begin_import_rollback_with_arena(cp);
    auto r = apply_decoded_changes_to_oplog(base, batch);
    ASSERT_FALSE(r);
    base.rollback_import();

    const OpLog& t = *twin[0];
    EXPECT_TRUE(base.dag().same_state(t.dag()));
    EXPECT_TRUE(base.change_store().same_contents(t.change_store()));
    EXPECT_EQ(base.count_ops(), t.count_ops());
    EXPECT_EQ(base.shared_op_count()->load(), t.count_ops());
    EXPECT_EQ(base.arena().checkpoint_for_rollback(), cp);
    EXPECT_EQ(base.pending_changes().size(), 1u);
    EXPECT_EQ(base.import_journal(), nullptr);
    EXPECT_FALSE(base.dag().has_journal());
    base.check_dag_correctness();
    // And the same batch without the lie goes in afterwards.
    batch.pop_back();
    ASSERT_TRUE(apply_decoded_changes_to_oplog(base, batch));
    EXPECT_TRUE(base.dag().vv().includes_id(ID{400, 4}));
  }
}

TEST(OpLog, PreflightFlags) {
  auto a = new_oplog();
  Writer wa(*a);
  Change held = wa.commit(1, 2, ContainerType::Map);
  Change map_change = wa.make(2, 1, ContainerType::Map);
  Change list_change = wa.make(2, 1, ContainerType::List);
  Change missing = list_change;
  missing.deps = Frontiers(ID{9, 9});
  struct Case {
    std::vector<Change> batch;
    PreflightResult want;
  };
  const Case cases[] = {
      {{held}, {false, false, false}},
      {{map_change}, {true, false, false}},
      {{list_change}, {true, false, true}},
      {{missing}, {false, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(a->preflight_import_changes(c.batch), c.want);
  ASSERT_TRUE(apply_decoded_changes_to_oplog(*a, {missing}));
  EXPECT_EQ(a->preflight_import_changes({map_change}), (PreflightResult{true, false, true}));
  Change empty = map_change;
  empty.ops.clear();
  EXPECT_EQ(a->preflight_import_changes({empty}), (PreflightResult{false, false, false}));
}

TEST(OpLog, JournalSwitchFollowsTheGraph) {
  auto a = new_oplog();
  a->begin_import_rollback_with_arena(a->arena().checkpoint_for_rollback());
  EXPECT_FALSE(a->dag().has_journal());
  a->commit_import_rollback();
  Writer(*a).commit(1);
  a->begin_import_rollback_with_arena(a->arena().checkpoint_for_rollback());
  EXPECT_TRUE(a->dag().has_journal());
  a->commit_import_rollback();
  EXPECT_FALSE(a->dag().has_journal());
  EXPECT_EQ(a->import_journal(), nullptr);
}

TEST(OpLog, CausalIterYieldsEveryChangeAfterItsDependencies) {
  std::mt19937 rng(17);
  std::vector<std::unique_ptr<OpLog>> docs;
  for (int i = 0; i < 3; ++i) docs.push_back(new_oplog());
  random_history(rng, docs, 80);
  OpLog& d = *docs[0];
  auto from = d.dag().frontiers_to_vv(Frontiers());
  auto walk = d.iter_causally_from_lca(*from, {}, d.dag().vv(), d.dag().frontiers());
  VersionVector seen;
  while (auto item = walk.iter.next()) {
    const Change& c = *item->change;
    ASSERT_EQ(item->range.start, seen.get_or_zero(c.id.peer)) << "counters of a peer in order, without gaps";
    if (item->range.start == c.id.counter) c.deps.for_each([&](ID dep) { ASSERT_TRUE(seen.includes_id(dep)); });
    ASSERT_TRUE(seen.includes_vv(*item->vv));
    Counter end = std::min(item->range.end, c.ctr_end());
    seen.extend_to_include(IdSpan{c.id.peer, CounterSpan{item->range.start, end}});
  }
  EXPECT_EQ(seen, d.dag().vv());
}

TEST(OpLog, ResetWithArenaRollback) {
  auto a = new_oplog();
  ArenaCheckpoint cp = a->arena().checkpoint_for_rollback();
  Writer(*a).commit(1, 4, ContainerType::List);
  a->reset_with_arena_rollback(cp);
  EXPECT_EQ(a->count_ops(), 0u);
  EXPECT_EQ(a->next_id(1), (ID{1, 0}));
  EXPECT_EQ(a->arena().checkpoint_for_rollback(), cp);
  EXPECT_FALSE(a->get_change_at(ID{1, 0}));
}

TEST(OpLog, HistoryCacheRecordsOnlyWhilePresent) {
  auto a = new_oplog();
  Writer w(*a);
  w.commit(1, 1, ContainerType::Map);
  EXPECT_FALSE(a->has_history_cache());
  a->ensure_history_cache(false);
  w.commit(1, 2, ContainerType::Map);
  ASSERT_TRUE(a->history_cache().map_and_movable_list);
  EXPECT_EQ(a->history_cache().map_and_movable_list->size(), 2u);  // map ops never merge
  a->free_history_cache();
  EXPECT_FALSE(a->has_history_cache());
  w.commit(1, 1, ContainerType::Map);
  EXPECT_FALSE(a->has_history_cache());
}

// A journaled import into a partly parsed graph parses blocks, splits nodes
// at new dependency points and records points in unparsed ranges; the
// restore must undo all of it.
TEST(AppDag, JournalRestoresALazyGraph) {
  std::mt19937 rng(31);
  for (int round = 0; round < 10; ++round) {
    std::vector<std::unique_ptr<OpLog>> docs;
    for (int i = 0; i < 3; ++i) docs.push_back(new_oplog());
    random_history(rng, docs, 150);
    const OpLog& full = *docs[0];
    auto open = [&](AppDag& g) {
      g.set_loaded_version(full.dag().vv(), full.dag().frontiers(), full.dag().vv());
    };
    AppDag lazy(full.change_store().share());
    AppDag reference(full.change_store().share());
    open(lazy);
    open(reference);
    std::vector<ID> all;
    for (const auto& [peer, end] : full.dag().vv()) all.push_back(ID{peer, static_cast<Counter>(rng() % end)});
    ID warm = all[rng() % all.size()];
    lazy.get_lamport(warm);
    reference.get_lamport(warm);
    ASSERT_TRUE(lazy.same_state(reference));

    lazy.begin_journal();
    ASSERT_TRUE(lazy.has_journal());
    Frontiers own;
    for (Counter k = 0; k < 4; ++k) {
      ID target = all[rng() % all.size()];
      target.counter = static_cast<Counter>(rng() % full.dag().vv().get_or_zero(target.peer));
      Frontiers deps = own;
      deps.push(target);
      Change c;
      c.id = ID{900, k};
      c.deps = deps;
      c.lamport = *lazy.get_change_lamport_from_deps(deps);
      c.ops.push_back(Op{k, ContainerIdx::from_raw(0), InnerContent{MapSet{"k", SevoValue(1)}}});
      lazy.handle_new_change(c, false);
      own = Frontiers(ID{900, k});
    }
    EXPECT_FALSE(lazy.same_state(reference));
    lazy.restore_from_journal();
    EXPECT_TRUE(lazy.same_state(reference)) << "round " << round;
    EXPECT_FALSE(lazy.has_journal());
    lazy.check_dag_correctness();
  }
}

TEST(AppDag, DeepChainOfChangesWithoutRecursion) {
  auto a = new_oplog();
  Writer w(*a);
  constexpr int kChanges = 30000;
  for (int i = 0; i < kChanges; ++i) w.commit(1 + i % 2, 1, ContainerType::Map);
  auto vv = a->dag().get_vv(ID{1, kChanges / 2 - 1});
  ASSERT_TRUE(vv);
  EXPECT_EQ(vv->get(2), kChanges / 2 - 1);
  auto lca = common_ancestor_search(a->dag(), Frontiers(ID{1, 0}), a->dag().frontiers());
  EXPECT_EQ(lca.ancestors, Frontiers(ID{1, 0}));
}

}  // namespace
}  // namespace sevo
