#include "sevo/richtext/tracker.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace sevo::richtext {
namespace {

// One op as a peer made it: what it saw (deps) and what it did.
struct TestOp {
  IdFull id;
  VersionVector deps;
  bool is_insert = true;
  uint64_t pos = 0;
  uint32_t len = 1;
  RichtextChunk content;
  ID target;
  bool reverse = false;
};

void apply(Tracker& t, const TestOp& op) {
  t.checkout(op.deps);
  if (op.is_insert) t.insert(op.id, op.pos, op.content);
  else t.delete_op(op.id.id(), op.target, op.pos, op.len, op.reverse);
}

VersionVector all_of(const std::vector<TestOp>& ops) {
  VersionVector vv;
  for (const TestOp& op : ops) {
    Counter end = op.id.counter + static_cast<Counter>(op.is_insert ? op.content.len() : op.len);
    vv.insert(op.id.peer, std::max(vv.get_or_zero(op.id.peer), end));
  }
  return vv;
}

// Element names by id, for readable orders.
std::string order(const Tracker& t, const std::map<ID, std::string>& names) {
  std::string out;
  for (ID id : t.active_ids()) out += names.at(id) + " ";
  return out;
}

TestOp ins(PeerID peer, Counter counter, Lamport lamport, VersionVector deps, uint64_t pos) {
  return TestOp{IdFull{peer, lamport, counter}, std::move(deps), true, pos, 1,
                RichtextChunk::text(static_cast<uint32_t>(counter), static_cast<uint32_t>(counter) + 1), {}, false};
}

// Peer A puts Y between L and R'; concurrently B puts R there and then X
// between L and R. X must end directly before R on every replica.
TEST(Tracker, FugueKeepsConcurrentRunsTogether) {
  for (bool a_smaller : {true, false}) {
    PeerID a = a_smaller ? 10 : 30, b = 20, p = 1;
    TestOp l = ins(p, 0, 0, {}, 0);
    TestOp r2 = ins(p, 1, 1, {{p, 1}}, 1);
    TestOp y = ins(a, 0, 2, {{p, 2}}, 1);
    TestOp r = ins(b, 0, 2, {{p, 2}}, 1);
    TestOp x = ins(b, 1, 3, {{p, 2}, {b, 1}}, 1);
    std::map<ID, std::string> names = {{l.id.id(), "L"}, {r2.id.id(), "R'"}, {y.id.id(), "Y"}, {r.id.id(), "R"},
                                       {x.id.id(), "X"}};
    const std::string want = a_smaller ? "L Y X R R' " : "L X R Y R' ";
    for (const std::vector<TestOp>& seq : {std::vector<TestOp>{l, r2, y, r, x}, std::vector<TestOp>{l, r2, r, x, y},
                                           std::vector<TestOp>{l, r2, r, y, x}}) {
      Tracker t;
      for (const TestOp& op : seq) apply(t, op);
      t.checkout(all_of(seq));
      EXPECT_EQ(order(t, names), want) << (a_smaller ? "A<B" : "A>B");
      EXPECT_EQ(t.check_invariants(), "");
    }
  }
}

TEST(Tracker, TypingIsOneRunAndReplayIsIdempotent) {
  Tracker t;
  for (Counter i = 0; i < 100; ++i) {
    t.insert(IdFull{1, static_cast<Lamport>(i), i}, i,
             RichtextChunk::text(static_cast<uint32_t>(i), static_cast<uint32_t>(i) + 1));
  }
  EXPECT_EQ(t.rope().size(), 2u);  // the typed run and the placeholder
  ASSERT_NE(t.id_to_cursor().fragments(1), nullptr);
  EXPECT_EQ(t.id_to_cursor().fragments(1)->size(), 1u);
  // The same op again changes nothing.
  t.insert(IdFull{1, 5, 5}, 5, RichtextChunk::text(5, 6));
  EXPECT_EQ(t.active_ids().size(), 100u);
  // An op whose head was applied inserts only its tail, shifted by the head.
  t.insert(IdFull{1, 98, 98}, 98, RichtextChunk::text(98, 103));
  EXPECT_EQ(t.active_ids().size(), 103u);
  EXPECT_EQ(t.applied_vv().get_or_zero(1), 103);
  EXPECT_EQ((t.pos_of_id(ID{1, 102})), (Tracker::PosOfId{102, true}));
}

TEST(Tracker, DeletesForwardBackwardAndTwice) {
  Tracker t;
  t.insert(IdFull{1, 0, 0}, 0, RichtextChunk::text(0, 6));  // elements 1@0..1@5
  // A backward delete of 3 at positions 1..3: its first op id names the rightmost.
  t.delete_op(ID{2, 0}, ID{1, 1}, 1, 3, true);
  EXPECT_EQ(t.active_ids(), (std::vector<ID>{{1, 0}, {1, 4}, {1, 5}}));
  auto frags = t.id_to_cursor().iter(IdSpan::make(2, 0, 1));
  ASSERT_EQ(frags.size(), 1u);
  EXPECT_FALSE(frags[0].is_insert());
  EXPECT_EQ(frags[0].ids.counter.start, 3);
  // A concurrent delete of the same element: deleted twice, one retreat keeps it deleted.
  VersionVector base{{1, 6}};
  t.checkout(base);
  t.delete_op(ID{3, 0}, ID{1, 2}, 2, 1, false);
  VersionVector both{{1, 6}, {2, 3}, {3, 1}};
  t.checkout(both);
  EXPECT_EQ(t.active_ids().size(), 3u);
  t.checkout(VersionVector{{1, 6}, {2, 3}});
  EXPECT_EQ(t.active_ids().size(), 3u);
  t.checkout(VersionVector{{1, 6}, {3, 1}});
  EXPECT_EQ(t.active_ids().size(), 5u);
  EXPECT_EQ((t.pos_of_id(ID{1, 2})), (Tracker::PosOfId{2, false}));
  EXPECT_EQ(t.check_invariants(), "");
}

TEST(Tracker, DiffsBetweenVersions) {
  Tracker t;
  t.insert(IdFull{1, 0, 0}, 0, RichtextChunk::text(0, 3));
  t.delete_op(ID{1, 3}, ID{1, 1}, 1, 1, false);
  auto d = t.diff(VersionVector{{1, 3}}, VersionVector{{1, 4}});
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].kind, CrdtRopeDelta::Kind::Retain);
  EXPECT_EQ(d[0].len, 1u);
  EXPECT_EQ(d[1].kind, CrdtRopeDelta::Kind::Delete);
  EXPECT_EQ(d[1].len, 1u);

  Tracker u;
  u.insert(IdFull{4, 9, 0}, 0, RichtextChunk::text(0, 1));
  auto first = u.diff(VersionVector{}, VersionVector{{4, 1}});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, CrdtRopeDelta::Kind::Insert);
  EXPECT_EQ(first[0].lamport, 9u);

  // Content from before tracking: deleting it names it with the delete's
  // targets; undoing the delete shows it again under those ids.
  Tracker p;
  p.delete_op(ID{5, 0}, ID{7, 40}, 5, 2, false);
  auto back = p.diff(VersionVector{{5, 2}}, VersionVector{});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].kind, CrdtRopeDelta::Kind::Retain);
  EXPECT_EQ(back[0].len, 5u);
  EXPECT_EQ(back[1].kind, CrdtRopeDelta::Kind::Insert);
  EXPECT_EQ(back[1].id, (ID{7, 40}));
  EXPECT_FALSE(back[1].lamport.has_value());
  // An insert into content that was never replayed lands after it.
  Tracker q;
  q.insert(IdFull{6, 0, 0}, 5, RichtextChunk::text(0, 1));
  auto shown = q.diff(VersionVector{}, VersionVector{{6, 1}});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].len, 5u);
  EXPECT_EQ(shown[1].kind, CrdtRopeDelta::Kind::Insert);
}

TEST(Tracker, MovesHideTheOldPlaceAndShowTheAnchor) {
  Tracker t;
  t.insert(IdFull{1, 0, 0}, 0, RichtextChunk::text(0, 3));  // a b c
  t.move_op(IdFull{2, 3, 0}, ID{1, 0}, 0, 2);                 // a goes after c
  EXPECT_EQ(t.active_ids(), (std::vector<ID>{{1, 1}, {1, 2}, {2, 0}}));
  auto anchor = t.id_to_cursor().get_insert(ID{2, 0});
  ASSERT_TRUE(anchor.has_value());
  EXPECT_EQ(t.rope().get(*anchor).content, RichtextChunk::move_anchor());
  t.checkout(VersionVector{{1, 3}});
  EXPECT_EQ(t.active_ids(), (std::vector<ID>{{1, 0}, {1, 1}, {1, 2}}));
  t.checkout(VersionVector{{1, 3}, {2, 1}});
  EXPECT_EQ(t.active_ids(), (std::vector<ID>{{1, 1}, {1, 2}, {2, 0}}));
  // A second move of the same element names the first move's place.
  t.move_op(IdFull{3, 4, 0}, ID{2, 0}, 2, 0);
  EXPECT_EQ(t.active_ids(), (std::vector<ID>{{3, 0}, {1, 1}, {1, 2}}));
  t.checkout(VersionVector{{1, 3}, {2, 1}});  // before the second move
  EXPECT_EQ(t.active_ids(), (std::vector<ID>{{1, 1}, {1, 2}, {2, 0}}));
  auto d = t.diff(VersionVector{{1, 3}}, VersionVector{{1, 3}, {2, 1}});
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].kind, CrdtRopeDelta::Kind::Delete);
  EXPECT_EQ(d[1].kind, CrdtRopeDelta::Kind::Retain);
  EXPECT_EQ(d[2].kind, CrdtRopeDelta::Kind::Insert);
  EXPECT_EQ(d[2].chunk, RichtextChunk::move_anchor());
  EXPECT_EQ(t.check_invariants(), "");
}

TEST(IdToCursor, FragmentsAndUpdates) {
  IdToCursor idx;
  btree::LeafHandle a{1, 0}, b{2, 0};
  idx.push(1, 0, InsertSet{{a, 600}});
  ASSERT_EQ(idx.fragments(1)->size(), 3u);
  EXPECT_EQ((*idx.fragments(1))[2].len(), 88u);
  EXPECT_EQ(idx.get_insert(ID{1, 599}), a);
  EXPECT_EQ(idx.get_insert(ID{1, 600}), std::nullopt);

  IdToCursor typing;
  for (Counter i = 0; i < 256; ++i) typing.push(2, i, InsertSet{{a, 1}});
  ASSERT_EQ(typing.fragments(2)->size(), 2u);
  EXPECT_EQ((*typing.fragments(2))[0].len(), 255u);

  IdToCursor mid;
  mid.push(3, 0, InsertSet{{a, 10}});
  mid.update_insert(IdSpan::make(3, 3, 7), b);
  const auto& set = std::get<InsertSet>((*mid.fragments(3))[0].cursor);
  EXPECT_EQ(set, (InsertSet{{a, 3}, {b, 4}, {a, 3}}));
  EXPECT_EQ(mid.get_insert(ID{3, 5}), b);
}

// Ids moved to random leaves, checked against a plain array of one leaf per
// id: look-ups, the walk and the bound on leaves per fragment must agree
// with it after every step, also in one long placeholder-like fragment.
TEST(IdToCursor, RandomMovesMatchAnArrayOfLeaves) {
  std::mt19937 rng(99);
  for (bool placeholder : {false, true}) {
    SCOPED_TRACE(placeholder ? "one long fragment" : "typed fragments");
    constexpr Counter kIds = 3000;
    IdToCursor idx;
    std::vector<btree::LeafHandle> model(kIds, btree::LeafHandle{1, 0});
    if (placeholder) {
      idx.push_unsplit(7, 0, InsertSet{{btree::LeafHandle{1, 0}, kIds}});
    } else {
      for (Counter c = 0; c < kIds; c += 100) idx.push(7, c, InsertSet{{btree::LeafHandle{1, 0}, 100}});
    }
    for (int step = 0; step < 2000; ++step) {
      Counter a = static_cast<Counter>(rng() % kIds);
      Counter b = std::min<Counter>(kIds, a + 1 + static_cast<Counter>(rng() % 40));
      btree::LeafHandle leaf{static_cast<uint32_t>(2 + rng() % 50), 0};
      idx.update_insert(IdSpan::make(7, a, b), leaf);
      std::fill(model.begin() + a, model.begin() + b, leaf);
      Counter probe = static_cast<Counter>(rng() % kIds);
      ASSERT_EQ(idx.get_insert(ID{7, probe}), model[static_cast<size_t>(probe)]) << "step " << step;
    }
    for (Counter c = 0; c < kIds; ++c) ASSERT_EQ(idx.get_insert(ID{7, c}), model[static_cast<size_t>(c)]) << c;
    Counter next = 0;
    for (const IdToCursor::Item& item : idx.iter(IdSpan::make(7, 0, kIds))) {
      ASSERT_TRUE(item.is_insert());
      ASSERT_EQ(item.ids.counter.min(), next);
      for (Counter c = item.ids.counter.min(); c < item.ids.counter.norm_end(); ++c) {
        ASSERT_EQ(item.leaf, model[static_cast<size_t>(c)]) << c;
      }
      next = item.ids.counter.norm_end();
    }
    EXPECT_EQ(next, kIds);
    uint64_t covered = 0;
    for (const IdToCursor::Fragment& f : *idx.fragments(7)) {
      EXPECT_LE(std::get<InsertSet>(f.cursor).size(), kMaxSetEntries);
      EXPECT_EQ(f.counter, static_cast<Counter>(covered));
      covered += f.len();
    }
    EXPECT_EQ(covered, static_cast<uint64_t>(kIds));
  }
}

// Replicas make random inserts, deletes and marks (pairs of anchors) on
// their own view, exchange ops in random causal orders, and must end equal;
// the diff between any two versions must turn one view into the other.
TEST(Tracker, RandomConcurrentEditsConverge) {
  constexpr int kPeers = 3;
  std::mt19937 rng(1234);
  for (int round = 0; round < 6; ++round) {
    std::vector<TestOp> all;
    std::vector<std::vector<size_t>> known(kPeers);  // indices into `all`, causal order
    std::vector<Tracker> trackers(kPeers);
    std::vector<VersionVector> vv(kPeers);
    std::vector<Counter> next(kPeers, 0);
    std::vector<size_t> replayed(kPeers, 0);
    Lamport lamport = 0;
    auto catch_up = [&](int k) {
      for (; replayed[k] < known[k].size(); ++replayed[k]) apply(trackers[k], all[known[k][replayed[k]]]);
    };
    auto make = [&](int k, TestOp op) {
      size_t at = all.size();
      all.push_back(op);
      known[k].push_back(at);
      catch_up(k);
      Counter n = static_cast<Counter>(op.is_insert ? op.content.len() : op.len);
      vv[k].insert(op.id.peer, op.id.counter + n);
      next[k] += n;
    };
    for (int step = 0; step < 120; ++step) {
      int k = static_cast<int>(rng() % kPeers);
      catch_up(k);
      trackers[k].checkout(vv[k]);
      std::vector<ID> view = trackers[k].active_ids();
      PeerID peer = static_cast<PeerID>(k + 1);
      int kind = static_cast<int>(rng() % 10);
      if (kind < 6 || view.size() < 2) {
        uint32_t n = 1 + rng() % 3;
        uint32_t c = static_cast<uint32_t>(next[k]);
        make(k, TestOp{IdFull{peer, ++lamport, next[k]}, vv[k], true, rng() % (view.size() + 1), n,
                       RichtextChunk::text(c, c + n), {}, false});
        lamport += n;
      } else if (kind < 9) {
        uint64_t pos = rng() % view.size();
        uint32_t n = 1 + static_cast<uint32_t>(rng() % std::min<uint64_t>(3, view.size() - pos));
        make(k, TestOp{IdFull{peer, ++lamport, next[k]}, vv[k], false, pos, n, {}, view[pos], rng() % 2 == 0});
        lamport += n;
      } else {
        uint64_t s = rng() % view.size(), e = s + rng() % (view.size() - s + 1);
        uint32_t style = static_cast<uint32_t>(all.size());
        make(k, TestOp{IdFull{peer, ++lamport, next[k]}, vv[k], true, e, 1, RichtextChunk::style_anchor(style, AnchorType::End), {}, false});
        make(k, TestOp{IdFull{peer, ++lamport, next[k]}, vv[k], true, s, 1, RichtextChunk::style_anchor(style, AnchorType::Start), {}, false});
      }
      if (rng() % 4 == 0) {  // k tells j what it knows
        int j = static_cast<int>(rng() % kPeers);
        for (size_t i : known[k]) {
          if (std::find(known[j].begin(), known[j].end(), i) == known[j].end()) {
            known[j].push_back(i);
            const TestOp& op = all[i];
            Counter n = static_cast<Counter>(op.is_insert ? op.content.len() : op.len);
            vv[j].insert(op.id.peer, std::max(vv[j].get_or_zero(op.id.peer), op.id.counter + n));
          }
        }
      }
    }
    // Everyone learns everything, in their own order.
    VersionVector full = all_of(all);
    std::vector<std::vector<ID>> final_views;
    for (int k = 0; k < kPeers; ++k) {
      for (size_t i = 0; i < all.size(); ++i)
        if (std::find(known[k].begin(), known[k].end(), i) == known[k].end()) known[k].push_back(i);
      catch_up(k);
      trackers[k].checkout(full);
      final_views.push_back(trackers[k].active_ids());
      ASSERT_EQ(trackers[k].check_invariants(), "");
    }
    EXPECT_GT(final_views[0].size(), 20u);
    EXPECT_EQ(final_views[0], final_views[1]) << "round " << round;
    EXPECT_EQ(final_views[0], final_views[2]) << "round " << round;

    // The diff between two versions carries one view into the other.
    Tracker& t = trackers[0];
    for (int trial = 0; trial < 10; ++trial) {
      VersionVector a = vv[rng() % kPeers], b = rng() % 2 ? full : vv[rng() % kPeers];
      t.checkout(a);
      std::vector<ID> from = t.active_ids();
      t.checkout(b);
      std::vector<ID> want = t.active_ids();
      auto delta = t.diff(a, b);
      std::vector<ID> got;
      size_t at = 0;
      for (const CrdtRopeDelta& item : delta) {
        if (item.kind == CrdtRopeDelta::Kind::Retain) {
          for (uint64_t i = 0; i < item.len; ++i) got.push_back(from[at++]);
        } else if (item.kind == CrdtRopeDelta::Kind::Delete) {
          at += item.len;
        } else {
          for (uint32_t i = 0; i < item.chunk.len(); ++i) got.push_back(ID{item.id.peer, item.id.counter + static_cast<Counter>(i)});
        }
      }
      while (at < from.size()) got.push_back(from[at++]);
      EXPECT_EQ(got, want) << "round " << round << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace sevo::richtext
