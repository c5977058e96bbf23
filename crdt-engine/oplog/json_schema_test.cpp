#include "oplog/json_schema.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

JsonOp op(const ContainerID& c, Counter counter, JsonOpContent content) { return JsonOp{c, std::move(content), counter}; }

JsonSchema schema_with(std::vector<JsonOp> ops, ID id = ID{7, 0}) {
  JsonSchema s;
  JsonChange c;
  c.id = id;
  c.ops = std::move(ops);
  s.changes.push_back(std::move(c));
  return s;
}

const ContainerID kText = ContainerID::root("t", ContainerType::Text);
const ContainerID kList = ContainerID::root("l", ContainerType::List);
const ContainerID kMap = ContainerID::root("m", ContainerType::Map);
const ContainerID kTree = ContainerID::root("tr", ContainerType::Tree);

TEST(JsonSchema, RoundTripWithPeerTable) {
  SharedArena arena;
  Change c;
  c.id = ID{42, 0};
  c.lamport = 3;
  c.deps = Frontiers{ID{9, 2}, ID{5, 1}};
  c.timestamp = 77;
  c.commit_msg = std::make_shared<const std::string>("hi");
  c.push_op(arena.convert_single_op(kText, 0, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str("h\xC3\xA9"), 0}}}));
  c.push_op(arena.convert_single_op(kMap, 2, RawOpContent{MapSet{"k", SevoValue(ContainerID::normal(42, 2, ContainerType::List))}}));
  PeerRegister peers;
  JsonChange jc = change_to_json(c, arena, &peers);
  EXPECT_EQ(peers.values(), (std::vector<PeerID>{42, 5, 9})) << "op ids first, then the change id, then sorted deps";
  EXPECT_EQ(jc.id, (ID{0, 0}));
  EXPECT_EQ(jc.deps, (std::vector<ID>{ID{1, 1}, ID{2, 2}}));

  JsonSchema s;
  s.peers = peers.values();
  s.changes.push_back(jc);
  SharedArena other;
  auto back = decode_json_changes(s, other);
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->size(), 1u);
  const Change& d = (*back)[0];
  EXPECT_EQ(d.id, c.id);
  EXPECT_EQ(d.deps, c.deps);
  EXPECT_EQ(d.atom_len(), 3u);
  EXPECT_EQ(*d.commit_msg, "hi");
  const auto& set = *d.ops[1].content.as_map();
  EXPECT_EQ(*set.value, SevoValue(ContainerID::normal(42, 2, ContainerType::List)));
}

TEST(JsonSchema, DecodeErrors) {
  auto text_insert = [](std::string t) { return JsonOpContent{json_op::TextInsert{0, std::move(t)}}; };
  struct Case {
    const char* name;
    JsonSchema schema;
    std::string message;
  };
  JsonSchema v2 = schema_with({op(kText, 0, text_insert("a"))});
  v2.schema_version = 2;
  JsonSchema start = schema_with({op(kText, 0, text_insert("a"))});
  start.start_version = {ID{1, -1}};
  JsonSchema table = schema_with({op(kText, 0, text_insert("a"))}, ID{1, 0});
  table.peers = std::vector<PeerID>{42};
  JsonSchema dep = schema_with({op(kText, 0, text_insert("a"))});
  dep.changes[0].deps = {ID{3, -2}};
  const Case cases[] = {
      {"version", v2, "unsupported json schema version: expected 1, got 2"},
      {"start", start, "invalid json counter: start version id counter must be non-negative"},
      {"peer index", table, "peer index out of range in compressed peer table"},
      {"no ops", schema_with({}), "invalid json change: change must contain at least one op"},
      {"empty op", schema_with({op(kText, 0, text_insert(""))}), "invalid json op counter: op length must be greater than zero"},
      {"gap", schema_with({op(kText, 0, text_insert("ab")), op(kText, 3, text_insert("c"))}),
       "invalid json op counter: op counters must be contiguous with the change id"},
      {"negative op", schema_with({op(kText, -1, text_insert("a"))}, ID{7, 0}),
       "invalid json op counter: op counters must be non-negative"},
      {"overflow", schema_with({op(kList, 2147483647, json_op::ListInsert{0, {1, 2}})}, ID{7, 2147483647}),
       "invalid json op counter: counter overflow"},
      {"wrong content", schema_with({op(kMap, 0, text_insert("a"))}), "invalid op content for map container"},
      {"delete id", schema_with({op(kText, 0, json_op::Delete{0, 1, ID{1, -1}})}),
       "invalid json counter: text delete start id counter must be non-negative"},
      {"tree target", schema_with({op(kTree, 0, json_op::TreeCreate{TreeID{7, 1}, std::nullopt, {}})}),
       "invalid json tree target: tree create target must match the op id"},
      {"child root", schema_with({op(kList, 0, json_op::ListInsert{0, {SevoValue(ContainerID::root("x", ContainerType::Map))}})}),
       "invalid json container id: created child containers must be normal"},
      {"child id", schema_with({op(kList, 0, json_op::ListInsert{0, {1, SevoValue(ContainerID::normal(7, 0, ContainerType::Map))}})}),
       "invalid json container id: created child container id must match the op id"},
      {"counter value", schema_with({op(ContainerID::root("c", ContainerType::Counter), 0, json_op::Future{0, true, OwnedValue{}})}),
       "invalid counter op value type"},
      {"dependency", dep, "invalid json counter: dependency id counter must be non-negative"},
  };
  for (const auto& c : cases) {
    SharedArena arena;
    auto r = decode_json_changes(c.schema, arena);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), "Decode error: (" + c.message + ")") << c.name;
  }
}

TEST(JsonSchema, NullPeerTableKeepsPeers) {
  SharedArena arena;
  auto r = decode_json_changes(schema_with({op(kText, 0, JsonOpContent{json_op::TextInsert{0, "ab"}})}, ID{7, 0}), arena);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].id, (ID{7, 0}));
  EXPECT_EQ((*r)[0].atom_len(), 2u);
}

}  // namespace
}  // namespace sevo
