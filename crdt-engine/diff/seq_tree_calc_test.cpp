// Differential tests of the sequence and tree calculators: for random
// histories of two or three peers, the diff from version A to version B
// applied to the state at A gives the state at B.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <cstdlib>

#include "sevo/containers/list_state.h"
#include "sevo/containers/movable_list_state.h"
#include "sevo/containers/tree_state.h"
#include "sevo/diff/diff_calc.h"
#include "sevo/diff/tree_cache.h"
#include "sevo/diff/tree_calc.h"
#include "sevo/richtext/richtext_state.h"
#include "test_support.h"

namespace sevo {
namespace {

struct Version {
  VersionVector vv;
  Frontiers frontiers;
};

std::vector<Change> all_changes(const OpLog& oplog) {
  std::vector<Change> out;
  oplog.change_store().visit_all_changes([&](const Change& c) { out.push_back(c); });
  return out;
}

// One container kind under test: how to make its state, what to compare,
// and a random local op against the state a peer sees.
struct Kind {
  const char* name;
  ContainerID id;
  std::function<std::unique_ptr<ContainerState>(ContainerIdx)> make;
  std::function<std::string(const ContainerState&)> show;
  std::function<std::vector<testing::OpSpec>(const ContainerState&, std::mt19937&, ID next)> random_ops;
  // What show() gives at a version, worked out without the calculator.
  std::function<std::string(const OpLog&, const VersionVector&)> model;
};

// The tree at a version by its definition: every op in (Lamport, peer)
// order, a move under the node itself or its subtree having no effect.
std::string tree_model(const ContainerID& tree, const OpLog& oplog, const VersionVector& vv) {
  struct Move {
    Lamport lamport;
    PeerID peer;
    TreeOp op;
  };
  std::vector<Move> moves;
  const ContainerIdx idx = oplog.arena().register_container(tree);
  oplog.change_store().visit_all_changes([&](const Change& c) {
    for (const Op& op : c.ops) {
      if (op.container != idx || !vv.includes_id(ID{c.id.peer, op.counter})) continue;
      moves.push_back(Move{c.lamport + static_cast<Lamport>(op.counter - c.id.counter), c.id.peer, *op.content.as_tree()});
    }
  });
  std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
    return std::pair(a.lamport, a.peer) < std::pair(b.lamport, b.peer);
  });
  std::map<TreeID, std::pair<TreeParentId, std::optional<FractionalIndex>>> nodes;
  for (const Move& m : moves) {
    const TreeParentId parent = tree_op_parent(*m.op);
    bool cycle = false;
    for (TreeParentId p = parent; p.kind() == TreeParentId::Kind::kNode;) {
      if (p.id() == m.op->target) {
        cycle = true;
        break;
      }
      auto it = nodes.find(p.id());
      if (it == nodes.end()) break;
      p = it->second.first;
    }
    if (!cycle) nodes.insert_or_assign(m.op->target, std::pair{parent, tree_op_position(*m.op)});
  }
  std::string out;
  for (const auto& [n, place] : nodes) {
    out += n.to_string() + "<" + place.first.debug() + ":" + (place.second ? place.second->to_string() : "-") + " ";
  }
  return out;
}

ListOp insert_values(size_t pos, std::vector<SevoValue> values) {
  return ListOp{ListOp::Insert{ListSlice::from_values(std::move(values)), pos}};
}
ListOp delete_at(int64_t pos, int64_t signed_len) { return ListOp{DeleteSpanWithId{IdFull{}, DeleteSpan{pos, signed_len}}}; }

std::string show_value(const SevoValue& v) {
  if (const int64_t* i = v.as_i64()) return std::to_string(*i);
  if (const bool* b = v.as_bool()) return *b ? "true" : "false";
  if (const SevoStringValue* s = v.as_string()) return "\"" + **s + "\"";
  if (const ContainerID* c = v.as_container()) return c->to_string();
  if (const SevoListValue* l = v.as_list()) {
    std::string out = "[";
    for (const SevoValue& e : **l) out += show_value(e) + ",";
    return out + "]";
  }
  return v.is_null() ? "null" : "?";
}

std::vector<Kind> kinds() {
  std::vector<Kind> out;
  const ContainerID list = ContainerID::root("l", ContainerType::List);
  out.push_back(Kind{
      "list", list, [](ContainerIdx idx) { return std::make_unique<ListState>(idx); },
      [](const ContainerState& s) { return show_value(s.get_value()); },
      [list](const ContainerState& s, std::mt19937& rng, ID) {
        const size_t len = static_cast<const ListState&>(s).len();
        std::vector<testing::OpSpec> ops;
        if (len > 0 && rng() % 3 == 0) {
          const int64_t n = 1 + rng() % std::min<size_t>(len, 3);
          const int64_t start = rng() % (len - n + 1);
          ops.emplace_back(list, RawOpContent{rng() % 2 ? delete_at(start, n) : delete_at(start + n - 1, -n)});
        } else {
          std::vector<SevoValue> values;
          for (size_t k = 0, n = 1 + rng() % 3; k < n; ++k) values.emplace_back(int64_t(rng() % 100));
          ops.emplace_back(list, RawOpContent{insert_values(rng() % (len + 1), std::move(values))});
        }
        return ops;
      },
      nullptr});

  // Deletes never remove style anchors in real edits; a history either
  // deletes text or marks it, so that deletes need no anchor positions.
  for (const bool marks : {false, true}) {
    const ContainerID text = ContainerID::root(marks ? "marked" : "t", ContainerType::Text);
    out.push_back(Kind{
        marks ? "marked text" : "text", text,
        [](ContainerIdx idx) { return std::make_unique<RichtextState>(idx, Configure().text_style_config); },
        [](const ContainerState& s) {
          // Runs of equal styles joined: how the text is cut into chunks
          // depends on the order it was built in.
          std::vector<std::pair<std::string, std::string>> runs;
          for (const auto& item : static_cast<const RichtextState&>(s).to_text_diff().delta.items()) {
            if (item.is_retain()) continue;
            std::string styles;
            for (const auto& [k, v] : item.as_replace().attr.entries) styles += k + "=" + show_value(v) + ";";
            if (!runs.empty() && runs.back().second == styles) {
              runs.back().first += item.as_replace().value.as_str();
            } else {
              runs.emplace_back(std::string(item.as_replace().value.as_str()), styles);
            }
          }
          std::string out;
          for (const auto& [text, styles] : runs) out += text + "{" + styles + "}";
          return out;
        },
        [text, marks](const ContainerState& s, std::mt19937& rng, ID) {
          auto& rt = const_cast<RichtextState&>(static_cast<const RichtextState&>(s));
          const uint64_t len = rt.len_event();
          std::vector<testing::OpSpec> ops;
          const unsigned pick = rng() % 6;
          if (!marks && len > 0 && pick < 2) {
            const int64_t n = 1 + rng() % std::min<uint64_t>(len, 3);
            const int64_t start = rng() % (len - n + 1);
            ops.emplace_back(text, RawOpContent{pick == 0 ? delete_at(start, n) : delete_at(start + n - 1, -n)});
          } else if (marks && len > 1 && pick < 2) {
            // Positions count characters; with anchors present they still
            // name valid (if other) places among the entities.
            const uint32_t a = rng() % (len - 1);
            const uint32_t b = a + 1 + rng() % (len - a - 1);
            ops.emplace_back(text, RawOpContent{ListOp{ListStyleStart{a, b, rng() % 2 ? "bold" : "link",
                                                                      SevoValue(int64_t(rng() % 2)), 0x84}}});
            ops.emplace_back(text, RawOpContent{ListOp{ListStyleEnd{}}});
          } else {
            static const char* words[] = {"a", "bc", "d\u00e9f", "g"};
            ops.emplace_back(text, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str(words[rng() % 4]),
                                                                       static_cast<size_t>(rng() % (len + 1))}}});
          }
          return ops;
        },
      nullptr});
  }

  const ContainerID mlist = ContainerID::root("ml", ContainerType::MovableList);
  out.push_back(Kind{
      "movable list", mlist, [](ContainerIdx idx) { return std::make_unique<MovableListState>(idx); },
      [](const ContainerState& s) { return show_value(s.get_value()); },
      [mlist](const ContainerState& s, std::mt19937& rng, ID) {
        const auto& ml = static_cast<const MovableListState&>(s);
        const size_t len = ml.op_len();
        std::vector<size_t> visible;
        size_t k = 0;
        ml.for_each_item([&](const MovableListState::ListItem& i) {
          if (i.pointed_by) visible.push_back(k);
          ++k;
        });
        std::vector<testing::OpSpec> ops;
        const unsigned pick = rng() % 5;
        if (!visible.empty() && pick == 0) {
          const size_t from = visible[rng() % visible.size()];
          ops.emplace_back(mlist, RawOpContent{ListOp{ListMove{static_cast<uint32_t>(from),
                                                               *ml.get_elem_id_at(from, ListIndexKind::Op),
                                                               static_cast<uint32_t>(rng() % len)}}});
        } else if (!visible.empty() && pick == 1) {
          const size_t at = visible[rng() % visible.size()];
          ops.emplace_back(mlist, RawOpContent{ListOp{ListSet{*ml.get_elem_id_at(at, ListIndexKind::Op),
                                                              SevoValue(int64_t(100 + rng() % 10))}}});
        } else if (!visible.empty() && pick == 2) {
          ops.emplace_back(mlist, RawOpContent{delete_at(static_cast<int64_t>(visible[rng() % visible.size()]), 1)});
        } else {
          std::vector<SevoValue> values;
          for (size_t n = 1 + rng() % 2; values.size() < n;) values.emplace_back(int64_t(rng() % 100));
          ops.emplace_back(mlist, RawOpContent{insert_values(rng() % (len + 1), std::move(values))});
        }
        return ops;
      },
      nullptr});

  const ContainerID tree = ContainerID::root("tr", ContainerType::Tree);
  out.push_back(Kind{
      "tree", tree, [](ContainerIdx idx) { return std::make_unique<TreeState>(idx, 0); },
      [](const ContainerState& s) { return testing::show_tree(static_cast<const TreeState&>(s)); },
      [tree](const ContainerState& s, std::mt19937& rng, ID next) {
        const auto& t = static_cast<const TreeState&>(s);
        std::vector<TreeID> alive;
        for (TreeID n : t.nodes())
          if (t.is_alive(n)) alive.push_back(n);
        std::sort(alive.begin(), alive.end());
        auto data = [](TreeOpData d) { return RawOpContent{std::make_shared<const TreeOpData>(std::move(d))}; };
        auto random_parent = [&]() -> std::optional<TreeID> {
          if (alive.empty() || rng() % 3 == 0) return std::nullopt;
          return alive[rng() % alive.size()];
        };
        const support::Bytes position{static_cast<uint8_t>(0x70 + rng() % 32)};
        std::vector<testing::OpSpec> ops;
        const unsigned pick = rng() % 5;
        if (!alive.empty() && pick < 2) {
          const TreeID target = alive[rng() % alive.size()];
          std::optional<TreeID> parent = random_parent();
          if (t.is_ancestor_of(target, parent ? TreeParentId::node(*parent) : TreeParentId::root())) parent.reset();
          ops.emplace_back(tree, data({TreeOpData::Kind::kMove, target, parent, position}));
        } else if (!alive.empty() && pick == 2) {
          ops.emplace_back(tree, data({TreeOpData::Kind::kDelete, alive[rng() % alive.size()], {}, {}}));
        } else {
          ops.emplace_back(tree, data({TreeOpData::Kind::kCreate, TreeID{next.peer, next.counter}, random_parent(), position}));
        }
        return ops;
      },
      [tree](const OpLog& oplog, const VersionVector& vv) { return tree_model(tree, oplog, vv); }});
  return out;
}

// Applies a calculation's diffs of the container under test to its state.
void apply_result(ContainerState& state, const std::vector<CalcContainerDiff>& diffs,
                  const std::shared_ptr<testing::TestDoc>& doc) {
  for (const CalcContainerDiff& d : diffs) {
    if (d.idx != state.container_idx() || !d.diff) continue;
    StateDiff copy = *d.diff;
    auto valid = state.validate_diff(copy);
    ASSERT_TRUE(valid.has_value()) << valid.error();
    auto applied = state.apply_diff(std::move(copy), ApplyContext{doc, d.mode});
    ASSERT_TRUE(applied.has_value()) << applied.error();
  }
}

// The state at a version, from a fresh calculation over the whole history.
std::unique_ptr<ContainerState> state_at(const Kind& kind, const OpLog& oplog, const Version& v,
                                         const std::shared_ptr<testing::TestDoc>& doc) {
  auto state = kind.make(oplog.arena().register_container(kind.id));
  DiffCalculator fresh(DiffCalculator::RetainMode::Reusable);
  DiffHistoryCache cache;
  auto r = fresh.calc_diff_internal(oplog, cache, {}, {}, v.vv, v.frontiers);
  EXPECT_TRUE(r.has_value()) << r.error();
  if (r) apply_result(*state, r->first, doc);
  return state;
}

// MANY=<n> in the environment runs n seeds per kind instead of 8, STEPS=<n>
// histories of n steps instead of 30.
TEST(SequenceAndTreeDiffTest, DiffBetweenAnyTwoVersionsLeadsFromOneStateToTheOther) {
  for (const Kind& kind : kinds()) {
    for (unsigned seed = 1; seed <= (getenv("MANY") ? unsigned(atoi(getenv("MANY"))) : 8u); ++seed) {
      SCOPED_TRACE(std::string(kind.name) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      const size_t peers = 2 + seed % 2;
      SharedArena arena;
      auto doc = std::make_shared<testing::TestDoc>(arena);
      std::vector<std::unique_ptr<OpLog>> docs;
      for (size_t i = 0; i < peers; ++i) docs.push_back(std::make_unique<OpLog>(arena.share(), Configure()));
      std::vector<Version> versions{{}};
      for (int step = 0; step < (getenv("STEPS") ? atoi(getenv("STEPS")) : 30); ++step) {
        const size_t k = rng() % peers;
        OpLog& log = *docs[k];
        if (rng() % 4 == 0) {
          const size_t from = rng() % peers;
          if (from != k) {
            ASSERT_TRUE(apply_decoded_changes_to_oplog(log, all_changes(*docs[from])));
          }
        } else {
          const Version here{log.dag().vv(), log.dag().frontiers()};
          auto seen = state_at(kind, log, here, doc);
          const PeerID peer = 100 + k;
          testing::commit_ops(log, peer, kind.random_ops(*seen, rng, log.next_id(peer)));
        }
        versions.push_back({log.dag().vv(), log.dag().frontiers()});
      }
      OpLog& all = *docs[0];
      for (size_t i = 1; i < peers; ++i) ASSERT_TRUE(apply_decoded_changes_to_oplog(all, all_changes(*docs[i])));

      std::map<size_t, std::string> expected;
      for (size_t i = 0; i < versions.size(); ++i) {
        expected[i] = kind.show(*state_at(kind, all, versions[i], doc));
        if (kind.model) {
          ASSERT_EQ(expected[i], kind.model(all, versions[i].vv)) << "version " << i;
        }
      }

      // One reusable calculator and cache for every pair, as a document
      // checking out back and forth keeps them.
      DiffCalculator calc(DiffCalculator::RetainMode::Reusable);
      DiffHistoryCache cache;
      for (int round = 0; round < 25; ++round) {
        const size_t a = rng() % versions.size();
        const size_t b = rng() % versions.size();
        auto state = state_at(kind, all, versions[a], doc);
        auto r = calc.calc_diff_internal(all, cache, versions[a].vv, versions[a].frontiers, versions[b].vv,
                                         versions[b].frontiers);
        ASSERT_TRUE(r.has_value()) << r.error();
        apply_result(*state, r->first, doc);
        ASSERT_EQ(kind.show(*state), expected[b]) << "round " << round << ": " << a << " -> " << b;

        // A one-shot calculation (linear or import mode for a later
        // version) gives the same state.
        if (versions[b].vv.includes_vv(versions[a].vv)) {
          auto forward_state = state_at(kind, all, versions[a], doc);
          DiffCalculator once(DiffCalculator::RetainMode::Once);
          auto f = once.calc_diff_internal(all, cache, versions[a].vv, versions[a].frontiers, versions[b].vv,
                                           versions[b].frontiers);
          ASSERT_TRUE(f.has_value()) << f.error();
          apply_result(*forward_state, f->first, doc);
          ASSERT_EQ(kind.show(*forward_state), expected[b]) << "forward round " << round << ": " << a << " -> " << b;
        }
      }
    }
  }
}

// What a delta item does, in short: "r3" retain, "+ab" insert of text,
// "<bold" / ">bold" style anchors, "-2" delete.
std::string describe(const RichtextStateDiff& d) {
  std::string out;
  for (const auto& item : d.delta.items()) {
    if (item.is_retain()) {
      out += "r" + std::to_string(item.as_retain().len) + " ";
      continue;
    }
    const auto& r = item.as_replace();
    if (r.value.is_anchor()) {
      out += (r.value.anchor_type() == richtext::AnchorType::Start ? "<" : ">") + std::string(r.value.style()->key.as_str()) + " ";
    } else if (r.value.entity_len() > 0) {
      out += "+" + std::string(r.value.as_str()) + " ";
    }
    if (r.delete_ > 0) out += "-" + std::to_string(r.delete_) + " ";
  }
  return out;
}

// The linear form applies each op to one accumulated delta as it arrives.
TEST(RichtextDiffCalculatorTest, LinearFormAccumulatesOps) {
  const ContainerID text = ContainerID::root("t", ContainerType::Text);
  auto mark = [&](uint32_t a, uint32_t b) {
    return std::vector<testing::OpSpec>{
        {text, RawOpContent{ListOp{ListStyleStart{a, b, "bold", SevoValue(true), 0x84}}}},
        {text, RawOpContent{ListOp{ListStyleEnd{}}}}};
  };
  auto insert = [&](const char* s, size_t pos) {
    return std::vector<testing::OpSpec>{{text, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str(s), pos}}}}};
  };
  struct Case {
    const char* name;
    std::vector<std::vector<testing::OpSpec>> before;  // committed, not diffed
    std::vector<std::vector<testing::OpSpec>> ops;
    const char* delta;
  };
  const std::vector<Case> cases = {
      {"insert into an empty text", {}, {insert("abc", 0)}, "+abc "},
      {"insert past the end pads with a retain", {insert("abcdef", 0)}, {insert("x", 6)}, "r6 +x "},
      {"a backward delete of 3 at 5 removes 3..5", {insert("abcdefg", 0)}, {{{text, RawOpContent{delete_at(5, -3)}}}},
       "r3 -3 "},
      {"a style over 2..6 puts its end anchor at 7", {insert("abcdefgh", 0)}, {mark(2, 6)}, "r2 <bold r4 >bold "},
      {"a style end finds its start in the history", {insert("abcdefgh", 0)},
       {{mark(1, 3)[0]}, {mark(1, 3)[1]}}, "r1 <bold r2 >bold "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpLog oplog{SharedArena(), Configure()};
    for (const auto& ops : c.before) testing::commit_ops(oplog, 1, ops);
    const VersionVector start = oplog.dag().vv();
    RichtextDiffCalculator calc;
    ASSERT_TRUE(calc.start_tracking(start, DiffApplyMode::Linear).has_value());
    for (const auto& ops : c.ops) {
      Change change = testing::commit_ops(oplog, 1, ops);
      for (const Op& op : change.ops) ASSERT_TRUE(calc.apply_change(oplog, RichOp::new_by_change(change, op), nullptr));
      // Each change in its own round: a style end may come without its start.
      if (c.ops.size() > 1) {
        auto round = calc.calculate_diff(oplog.arena().register_container(text), oplog,
                                         DiffCalcVersionInfo{start, start, {}, {}, start});
        ASSERT_TRUE(round.has_value());
        calc.finish_this_round();
      }
    }
    if (c.ops.size() > 1) continue;
    const VersionVector end = oplog.dag().vv();
    auto d = calc.calculate_diff(oplog.arena().register_container(text), oplog, DiffCalcVersionInfo{start, end, {}, {}, start});
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->second, DiffApplyMode::Linear);
    EXPECT_EQ(describe(d->first), c.delta);
    auto again = calc.calculate_diff(oplog.arena().register_container(text), oplog, DiffCalcVersionInfo{start, end, {}, {}, start});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(describe(again->first), "");
  }
}

// Ops that break the engine's own rules (remote data can hold them) make
// the calculation fail with an error; the program goes on.
TEST(SequenceAndTreeDiffTest, BrokenRemoteOpsAreErrors) {
  const ContainerID text = ContainerID::root("t", ContainerType::Text);
  const ContainerID list = ContainerID::root("l", ContainerType::List);
  const ContainerID mlist = ContainerID::root("ml", ContainerType::MovableList);
  const ContainerID tree = ContainerID::root("tr", ContainerType::Tree);
  const InnerContent tree_create{std::make_shared<const TreeOpData>(
      TreeOpData{TreeOpData::Kind::kCreate, TreeID{1, 0}, std::nullopt, {0x80}})};
  const InnerContent style_start{InnerListOp{ListStyleStart{0, 0, "bold", SevoValue(true), 0x84}}};
  struct Case {
    const char* name;
    std::vector<testing::InnerOpSpec> ops;
  };
  const std::vector<Case> cases = {
      {"a style end without its start", {{text, InnerContent{InnerListOp{ListStyleEnd{}}}}}},
      {"a tree op in a list", {{list, tree_create}}},
      {"a text style in a list", {{list, style_start}}},
      {"a style end in a tree", {{tree, InnerContent{InnerListOp{ListStyleEnd{}}}}}},
      {"a move of an element that never was", {{mlist, InnerContent{InnerListOp{ListMove{0, IdLp{9, 9}, 0}}}}}},
      {"a text style in a movable list", {{mlist, style_start}}},
      {"a list value range outside the arena", {{list, InnerContent{InnerListOp{InnerListInsert{SliceRange{7, 9}, 0}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpLog oplog{SharedArena(), Configure()};
    testing::commit_inner_ops(oplog, 1, c.ops);
    for (auto mode : {DiffCalculator::RetainMode::Reusable, DiffCalculator::RetainMode::Once}) {
      DiffCalculator calc(mode);
      DiffHistoryCache cache;
      EXPECT_FALSE(calc.calc_diff_internal(oplog, cache, {}, {}, oplog.dag().vv(), oplog.dag().frontiers()).has_value());
    }
  }
}

// A list value that is a container comes back as a new child container.
TEST(ListDiffCalculatorTest, InsertedContainersAreReportedAsNew) {
  OpLog oplog{SharedArena(), Configure()};
  const ContainerID list = ContainerID::root("l", ContainerType::List);
  const ContainerID child = ContainerID::normal(1, 0, ContainerType::Map);
  testing::commit_ops(oplog, 1, {{list, RawOpContent{insert_values(0, {SevoValue(child), SevoValue(1)})}}});
  DiffCalculator calc(DiffCalculator::RetainMode::Reusable);
  DiffHistoryCache cache;
  auto r = calc.calc_diff_internal(oplog, cache, {}, {}, oplog.dag().vv(), oplog.dag().frontiers());
  ASSERT_TRUE(r.has_value());
  const ContainerIdx child_idx = *oplog.arena().id_to_idx(child);
  size_t seen = 0;
  for (const CalcContainerDiff& d : r->first) {
    if (d.idx == child_idx) {
      EXPECT_TRUE(d.is_new);
      ++seen;
    } else {
      ASSERT_TRUE(d.diff && d.diff->as_list());
      EXPECT_EQ(d.diff->as_list()->size(), 1u);
    }
  }
  EXPECT_EQ(seen, 1u);
}

}  // namespace
}  // namespace sevo
