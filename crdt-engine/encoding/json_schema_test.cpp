#include "sevo/encoding/json_schema.h"

#include <gtest/gtest.h>

#include "sevo/oplog/oplog.h"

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
  start.start_version = Frontiers{ID{1, -1}};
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
      {"overlap", schema_with({op(kText, 0, text_insert("h\xC3\xA9llo")), op(kText, 4, text_insert("c"))}),
       "invalid json op counter: op counters must be contiguous with the change id"},
      {"zero delete", schema_with({op(kText, 0, json_op::Delete{0, 0, ID{1, 0}})}),
       "invalid json op counter: op length must be greater than zero"},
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

TEST(JsonSchema, OpLengthsAdvanceTheCounter) {
  SharedArena arena;
  // Five characters, one outside ASCII; a backward delete of three.
  auto r = decode_json_changes(schema_with({op(kText, 0, json_op::TextInsert{0, "h\xC3\xA9llo"}),
                                            op(kText, 5, json_op::Delete{4, -3, ID{7, 4}}), op(kText, 8, json_op::TextMarkEnd{})}),
                               arena);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)[0].atom_len(), 9u);
}

TEST(JsonSchema, NullPeerTableKeepsPeers) {
  SharedArena arena;
  auto r = decode_json_changes(schema_with({op(kText, 0, JsonOpContent{json_op::TextInsert{0, "ab"}})}, ID{7, 0}), arena);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].id, (ID{7, 0}));
  EXPECT_EQ((*r)[0].atom_len(), 2u);
}

// Every kind of content, written and read back.
JsonSchema every_kind() {
  const ContainerID movable = ContainerID::normal(3, 0, ContainerType::MovableList);
  JsonSchema s;
  s.start_version = Frontiers{ID{9, 4}, ID{2, 0}};
  s.peers = std::vector<PeerID>{7, 18446744073709551615ull};
  JsonChange c;
  c.id = ID{0, 5};
  c.timestamp = -3;
  c.deps = {ID{1, 4}, ID{0, 4}};
  c.lamport = 4294967295u;
  c.msg = "line\n\"quoted\" \xC3\xA9";
  ValueMap nested;
  nested["k"] = SevoValue(std::vector<SevoValue>{SevoValue(), true, 1.5});
  c.ops = {
      op(kList, 5, json_op::ListInsert{4294967295u, {SevoValue(int64_t{-7}), SevoValue(ContainerID::normal(0, 6, ContainerType::Map)),
                                                      SevoValue(nested), SevoValue("s")}}),
      op(kList, 9, json_op::Delete{-2147483648ll, -3, ID{1, 2}}),
      op(movable, 12, json_op::MovableListMove{1, 2, IdLp{0, 8}}),
      op(movable, 13, json_op::MovableListSet{IdLp{1, 9}, SevoValue(int64_t{9223372036854775807})}),
      op(kMap, 14, json_op::MapInsert{"key", SevoValue(0.1)}),
      op(kMap, 15, json_op::MapDelete{"key"}),
      op(kText, 16, json_op::TextInsert{2, "h\xF0\x9F\x98\x80"}),
      op(kText, 18, json_op::TextMark{0, 2, "bold", SevoValue(true), 255}),
      op(kText, 19, json_op::TextMarkEnd{}),
      op(kTree, 20, json_op::TreeCreate{TreeID{0, 20}, std::nullopt, {0x7F, 0x80}}),
      op(kTree, 21, json_op::TreeMove{TreeID{0, 20}, TreeID{1, 3}, {}}),
      op(kTree, 22, json_op::TreeDelete{TreeID{0, 20}}),
      op(ContainerID::root("c", ContainerType::Counter), 23, json_op::Future{0, true, 2.5}),
      op(ContainerID::root("c", ContainerType::Counter), 24, json_op::Future{1, true, int64_t{-4}}),
      op(ContainerID::root("u", ContainerType::unknown(9)), 25, json_op::Future{-1, false, OwnedValue{3, {1, 2}}}),
  };
  s.changes.push_back(c);
  JsonChange second;
  second.id = ID{1, 0};
  second.ops = {op(kText, 0, json_op::TextInsert{0, ""})};
  s.changes.push_back(second);
  return s;
}

TEST(JsonSchemaText, WriteThenReadGivesTheSameRecords) {
  const JsonSchema s = every_kind();
  const std::string text = json_schema_to_text(s);
  auto back = json_schema_from_text(text);
  ASSERT_TRUE(back) << back.error().text() << "\n" << text;
  EXPECT_EQ(*back, s) << text;
  EXPECT_EQ(json_schema_to_text(*back), text);
}

TEST(JsonSchemaText, WrittenForm) {
  JsonSchema s;
  s.start_version = Frontiers{ID{12, 5}};
  JsonChange c;
  c.id = ID{12, 6};
  c.deps = {ID{12, 5}};
  c.lamport = 6;
  c.ops = {op(kTree, 6, json_op::TreeCreate{TreeID{12, 6}, std::nullopt, {0xAB}}),
           op(ContainerID::root("c", ContainerType::Counter), 7, json_op::Future{0, true, 1.0})};
  s.changes.push_back(c);
  EXPECT_EQ(json_schema_to_text(s),
            R"({"schema_version":1,"start_version":{"12":5},"peers":null,"changes":[{"id":"6@12","timestamp":0,)"
            R"("deps":["5@12"],"lamport":6,"msg":null,"ops":[{"container":"cid:root-tr:Tree","content":{"type":"create",)"
            R"("target":"6@12","parent":null,"fractional_index":"AB"},"counter":6},{"container":"cid:root-c:Counter",)"
            R"("content":{"prop":0,"type":"counter","value_type":"f64","value":1.0},"counter":7}]}]})");
}

// Forms the reader accepts besides the written one.
TEST(JsonSchemaText, ReaderAcceptsOtherForms) {
  const std::string head = R"({"schema_version":1,"start_version":{"+12":5},"peers":["+3"],"changes":[{"id":"+6@+0","timestamp":0,"deps":[],"lamport":6,"ops":[)";
  auto read_op = [&](const std::string& op_json) {
    auto r = json_schema_from_text(head + op_json + "]}]}");
    EXPECT_TRUE(r) << op_json << ": " << (r ? "" : r.error().text());
    return r ? r->changes[0].ops[0] : JsonOp{};
  };
  auto r = json_schema_from_text(head + R"({"counter":6,"content":{"type":"insert","pos":0,"text":"a"},"container":"cid:root-t:Text"}]}]})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->start_version, (Frontiers{ID{12, 5}}));
  EXPECT_EQ(*r->peers, std::vector<PeerID>{3});
  EXPECT_EQ(r->changes[0].id, (ID{0, 6}));
  EXPECT_FALSE(r->changes[0].msg) << "msg may be left out";
  EXPECT_EQ(r->changes[0].ops[0].content, JsonOpContent(json_op::TextInsert{0, "a"}));

  // Array forms, extra keys, a left-out position, a bare counter value.
  EXPECT_EQ(read_op(R"({"container":"cid:root-l:List","content":["insert",0,[1]],"counter":6})").content,
            JsonOpContent(json_op::ListInsert{0, {SevoValue(1)}}));
  EXPECT_EQ(read_op(R"({"container":"cid:root-t:Text","content":{"type":"mark_end","extra":[1]},"counter":6})").content,
            JsonOpContent(json_op::TextMarkEnd{}));
  EXPECT_EQ(read_op(R"({"container":"cid:root-tr:Tree","content":{"type":"move","target":"1@0","parent":"2@0"},"counter":6})").content,
            JsonOpContent(json_op::TreeMove{TreeID{0, 1}, TreeID{0, 2}, {0x80}}));
  EXPECT_EQ(read_op(R"({"container":"cid:root-tr:Tree","content":{"type":"move","target":"1@0","parent":null,"fractional_index":"+f0a"},"counter":6})").content,
            JsonOpContent(json_op::TreeMove{TreeID{0, 1}, std::nullopt, {0x0F, 0x0A}}));
  EXPECT_EQ(read_op(R"({"container":"cid:root-c:Counter","content":{"value":5,"value_type":"i64"},"counter":6})").content,
            JsonOpContent(json_op::Future{0, true, int64_t{5}}));
  EXPECT_EQ(read_op(R"({"container":"cid:root-c:Counter","content":["f64",2],"counter":6})").content,
            JsonOpContent(json_op::Future{0, true, 2.0}));
  EXPECT_EQ(read_op(R"({"container":"cid:root-c:Counter","content":{"prop":3,"type":1,"value_type":"unknown","value":{"data":[7],"kind":2}},"counter":6})").content,
            JsonOpContent(json_op::Future{3, false, OwnedValue{2, {7}}}));
  EXPECT_EQ(read_op(R"({"container":"cid:root-m:Map","content":{"type":"insert","key":"k","value":{"a":1,"a":[18446744073709551615,"\ud83e\udd9c"]}},"counter":6})").content,
            JsonOpContent(json_op::MapInsert{"k", SevoValue::map_from({{"a", SevoValue(std::vector<SevoValue>{
                                                                                  SevoValue(18446744073709551615.0), SevoValue("\xF0\x9F\xA6\x9C")})}})}));
  EXPECT_EQ(read_op(R"({"container":"cid:root-m:Map","content":{"type":"insert","key":"k","value":"\ud83e\udd9c:cid:root-x:List"},"counter":6})").content,
            JsonOpContent(json_op::MapInsert{"k", SevoValue(ContainerID::root("x", ContainerType::List))}));
  auto whole_array = json_schema_from_text(R"([1,{},null,[["1@2",0,[],0,null,[]]]])");
  ASSERT_TRUE(whole_array) << whole_array.error().text();
  EXPECT_EQ(whole_array->changes[0].id, (ID{2, 1}));
}

TEST(JsonSchemaText, MalformedInputs) {
  auto doc = [](std::string_view op_json, std::string_view change_extra = "") {
    return std::string(R"({"schema_version":1,"start_version":{},"peers":null,"changes":[{"id":"0@1","timestamp":0,"deps":[],"lamport":0)") +
           std::string(change_extra) + R"(,"ops":[)" + std::string(op_json) + "]}]}";
  };
  auto op_with = [&](std::string_view container, std::string_view content) {
    return doc(R"({"container":")" + std::string(container) + R"(","content":)" + std::string(content) + R"(,"counter":0})");
  };
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      // Whole-document shape.
      {"", "EOF while parsing a value"},
      {R"({"schema_version":1,"start_version":{},"changes":[]})", "missing field `peers`"},
      {R"({"schema_version":1,"start_version":{},"peers":null,"changes":[]} x)", "trailing characters"},
      {R"({"schema_version":256,"start_version":{},"peers":null,"changes":[]})", "invalid value: integer `256`, expected u8"},
      {R"({"schema_version":1,"schema_version":1,"start_version":{},"peers":null,"changes":[]})", "duplicate field `schema_version`"},
      {R"([1,{},null])", "invalid length 3, expected struct JsonSchema with 4 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct JsonSchema"},
      {R"({"schema_version":1,"start_version":[],"peers":null,"changes":[]})", "invalid type: sequence, expected a Frontiers"},
      {R"({"schema_version":1,"start_version":{"-1":0},"peers":null,"changes":[]})", "invalid peer id in frontiers"},
      {R"({"schema_version":1,"start_version":{"+":0},"peers":null,"changes":[]})", "invalid peer id in frontiers"},
      {R"({"schema_version":1,"start_version":{},"peers":["18446744073709551616"],"changes":[]})", "invalid peer id"},
      {R"({"schema_version":1,"start_version":{},"peers":["-1"],"changes":[]})", "invalid peer id"},
      {R"({"schema_version":1,"start_version":{},"peers":[""],"changes":[]})", "invalid peer id"},
      {R"({"schema_version":1,"start_version":{},"peers":[1],"changes":[]})", "invalid type: integer `1`, expected a string"},
      // Change members.
      {R"({"schema_version":1,"start_version":{},"peers":null,"changes":[{"id":"5@","timestamp":0,"deps":[],"lamport":0,"ops":[]}]})", "invalid ID format"},
      {R"({"schema_version":1,"start_version":{},"peers":null,"changes":[{"id":"5@1@2","timestamp":0,"deps":[],"lamport":0,"ops":[]}]})", "invalid ID format"},
      {R"({"schema_version":1,"start_version":{},"peers":null,"changes":[{"id":5,"timestamp":0,"deps":[],"lamport":0,"ops":[]}]})", "invalid type: integer `5`, expected struct ID"},
      {R"({"schema_version":1,"start_version":{},"peers":null,"changes":[{"id":"0@1","timestamp":0,"deps":["x"],"lamport":0,"ops":[]}]})", "invalid ID in deps"},
      {R"({"schema_version":1,"start_version":{},"peers":null,"changes":[{"id":"0@1","timestamp":0,"deps":[],"lamport":-1,"ops":[]}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"schema_version":1,"start_version":{},"peers":null,"changes":[{"id":"0@1","timestamp":0,"deps":[],"ops":[]}]})", "missing field `lamport`"},
      // Ops.
      {doc(R"({"container":"cid:root-t","content":{},"counter":0})"), "invalid container id"},
      {doc(R"({"container":1,"content":{},"counter":0})"), "invalid type: integer `1`, expected enum ContainerID"},
      {doc(R"({"container":"cid:root-t:Text","counter":0})"), "missing field `content`"},
      {doc(R"({"container":"cid:root-t:Text","content":{"type":"insert","pos":0,"text":"a"},"counter":2147483648})"), "invalid value: integer `2147483648`, expected i32"},
      {op_with("cid:root-t:Text", "5"), "invalid type: integer `5`, expected internally tagged enum TextOp"},
      {op_with("cid:root-t:Text", R"({"pos":0})"), "missing field `type`"},
      {op_with("cid:root-t:Text", R"({"type":0,"pos":0})"), "invalid type: integer `0`, expected variant identifier"},
      {op_with("cid:root-t:Text", R"({"type":"set"})"), "unknown variant `set`, expected one of `insert`, `delete`, `mark`, `mark_end`"},
      {op_with("cid:root-t:Text", R"({"type":"insert","pos":0})"), "missing field `text`"},
      {op_with("cid:root-t:Text", R"({"type":"insert","pos":0,"pos":1,"text":""})"), "duplicate field `pos`"},
      {op_with("cid:root-t:Text", R"({"type":"insert","pos":-1,"text":""})"), "invalid value: integer `-1`, expected u32"},
      {op_with("cid:root-t:Text", R"({"type":"insert","pos":1.5,"text":""})"), "invalid type: floating point `1.5`, expected u32"},
      {op_with("cid:root-t:Text", R"({"type":"mark","start":0,"end":1,"style_key":"b","style_value":1,"info":256})"), "invalid value: integer `256`, expected u8"},
      {op_with("cid:root-t:Text", R"({"type":"delete","pos":0,"len":1,"start_id":"1"})"), "invalid ID format"},
      {op_with("cid:root-t:Text", R"(["insert",0])"), "invalid length 1, expected struct variant TextOp::Insert with 2 elements"},
      {op_with("cid:root-l:List", R"({"type":"insert","pos":0,"value":{}})"), "invalid type: map, expected a sequence"},
      {op_with("cid:root-l:List", R"({"type":"insert","pos":0,"value":["\ud83e\udd9c:"]})"), "Invalid container id"},
      {op_with("cid:root-l:List", R"({"type":"insert","pos":0,"value":["\ud83e\udd9c:cid:x"]})"), "Invalid container id"},
      {op_with("cid:root-ml:MovableList", R"({"type":"move","from":0,"to":1,"elem_id":"7@1"})"), "invalid IdLp format"},
      {op_with("cid:root-ml:MovableList", R"({"type":"set","elem_id":{"peer":1,"lamport":2},"value":1})"), "invalid type: map, expected struct IdLp"},
      {op_with("cid:root-tr:Tree", R"({"type":"move","target":"1@0"})"), "missing field `parent`"},
      {op_with("cid:root-tr:Tree", R"({"type":"delete","target":"L1@0"})"), "invalid TreeID format"},
      {op_with("cid:root-tr:Tree", R"({"type":"delete","target":[1,0]})"), "invalid type: sequence, expected struct TreeID"},
      {op_with("cid:root-tr:Tree", R"({"type":"create","target":"0@1","parent":null,"fractional_index":"abc"})"), "invalid fractional index hex length"},
      {op_with("cid:root-tr:Tree", R"({"type":"create","target":"0@1","parent":null,"fractional_index":"0g"})"), "invalid fractional index hex: invalid digit found in string"},
      {op_with("cid:root-tr:Tree", R"({"type":"create","target":"0@1","parent":null,"fractional_index":"\u00e9"})"), "invalid fractional index hex: invalid digit found in string"},
      {op_with("cid:root-u:Unknown(9)", R"({"type":"unknown","value_type":"i64","value":1})"), "missing field `prop`"},
      {op_with("cid:root-u:Unknown(9)", R"({"prop":0,"type":2,"value_type":"i64","value":1})"), "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {op_with("cid:root-u:Unknown(9)", R"({"prop":0,"type":"other","value_type":"i64","value":1})"), "unknown variant `other`, expected `counter` or `unknown`"},
      {op_with("cid:root-u:Unknown(9)", R"({"prop":0,"type":"unknown","value_type":"unknown","value":{"kind":256,"data":[]}})"), "invalid value: integer `256`, expected u8"},
      {op_with("cid:root-u:Unknown(9)", R"({"value_type":"i64","value":1})"), "missing field `prop`"},
      {op_with("cid:root-c:Counter", R"({"value_type":"i64"})"), "data did not match any variant of untagged enum OwnedValue"},
      {op_with("cid:root-c:Counter", R"(["i64",1,2])"), "data did not match any variant of untagged enum OwnedValue"},
      {op_with("cid:root-c:Counter", R"("i64")"), "data did not match any variant of untagged enum OwnedValue"},
      // Nesting is bounded.
      {op_with("cid:root-m:Map", R"({"type":"insert","key":"k","value":)" + std::string(130, '[') + std::string(130, ']') + "}"), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto r = json_schema_from_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  auto positioned = json_schema_from_text("{\"schema_version\":1,\n\"start_version\":{},\"peers\":[\"x\"],\"changes\":[]}");
  ASSERT_FALSE(positioned);
  EXPECT_EQ(positioned.error().text(), "invalid peer id at line 2 column 31");
}

TEST(JsonSchema, CreatedContainerChecks) {
  const ContainerID child5 = ContainerID::normal(12, 5, ContainerType::Map);
  auto decode = [](JsonOpContent content, const ContainerID& target) {
    SharedArena arena;
    return decode_json_changes(schema_with({op(target, 4, std::move(content))}, ID{12, 4}), arena);
  };
  EXPECT_TRUE(decode(json_op::ListInsert{0, {1, SevoValue(child5)}}, kList));
  auto nested = decode(json_op::MapInsert{"k", SevoValue(std::vector<SevoValue>{SevoValue(child5)})}, kMap);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message(), "Decode error: (invalid json container id: container values must not be nested)");
  auto unknown_number = decode(json_op::Future{0, false, int64_t{1}}, ContainerID::root("u", ContainerType::unknown(9)));
  ASSERT_FALSE(unknown_number);
  EXPECT_EQ(unknown_number.error().message(), "Decode error: (invalid op content for unknown container)");
}

// A range exported from one op log imports into another that has the
// changes before it, and both then hold the same history.
TEST(JsonSchemaText, ExportedRangeImportsIntoAnotherOpLog) {
  OpLog from{SharedArena(), Configure()};
  const SharedArena& a = from.arena();
  // The change both op logs hold, built in each one's own arena.
  auto first_in = [](const SharedArena& arena) {
    Change c;
    c.id = ID{1, 0};
    c.push_op(arena.convert_single_op(kText, 0, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_borrowed_str("ab"), 0}}}));
    return c;
  };
  Change second;
  second.id = ID{2, 0};
  second.lamport = 2;
  second.deps = Frontiers{ID{1, 1}};
  second.timestamp = 1700000000;
  second.commit_msg = std::make_shared<const std::string>("two");
  second.push_op(a.convert_single_op(kMap, 0, RawOpContent{MapSet{"child", SevoValue(ContainerID::normal(2, 0, ContainerType::List))}}));
  second.push_op(a.convert_single_op(ContainerID::normal(2, 0, ContainerType::List), 1,
                                     RawOpContent{ListOp{ListOp::Insert{ListSlice::from_values({SevoValue(1), SevoValue("x")}), 0}}}));
  second.push_op(a.convert_single_op(ContainerID::root("c", ContainerType::Counter), 3, RawOpContent{2.5}));
  second.push_op(a.convert_single_op(kText, 4, RawOpContent{ListOp{DeleteSpanWithId{IdFull{1, 0, 1}, DeleteSpan{1, -1}}}}));
  Change third;
  third.id = ID{1, 2};
  third.lamport = 7;
  third.deps = Frontiers{ID{2, 4}};
  third.push_op(a.convert_single_op(kTree, 2, RawOpContent{std::make_shared<const TreeOpData>(TreeOpData{TreeOpData::Kind::kCreate, TreeID{1, 2}, std::nullopt, {0x80}})}));
  ASSERT_TRUE(apply_decoded_changes_to_oplog(from, {first_in(a), second, third}));

  // Export everything after the first change, with peers compressed.
  std::vector<Change> range{**from.get_change_at(ID{2, 0}), **from.get_change_at(ID{1, 2})};
  PeerRegister peers;
  JsonSchema schema;
  schema.start_version = Frontiers{ID{1, 1}};
  schema.changes = changes_to_json(range, a, &peers);
  schema.peers = peers.values();
  EXPECT_EQ(peers.values(), (std::vector<PeerID>{2, 1}));
  const std::string text = json_schema_to_text(schema);

  OpLog to{SharedArena(), Configure()};
  ASSERT_TRUE(apply_decoded_changes_to_oplog(to, {first_in(to.arena())}));
  auto read = json_schema_from_text(text);
  ASSERT_TRUE(read) << read.error().text();
  auto decoded = decode_json_changes(*std::move(read), to.arena());
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_TRUE(apply_decoded_changes_to_oplog(to, *std::move(decoded)));
  EXPECT_EQ(to.dag().vv(), from.dag().vv());
  EXPECT_EQ(to.dag().frontiers(), from.dag().frontiers());
  for (ID id : {ID{1, 0}, ID{2, 0}, ID{1, 2}}) {
    const Change& mine = **to.get_change_at(id);
    const Change& theirs = **from.get_change_at(id);
    auto text_of = [](const Change& c, const SharedArena& arena) {
      JsonSchema one;
      one.changes.push_back(change_to_json(c, arena, nullptr));
      return json_schema_to_text(one);
    };
    EXPECT_EQ(change_to_json(mine, to.arena(), nullptr), change_to_json(theirs, a, nullptr)) << id.to_string();
    EXPECT_EQ(text_of(mine, to.arena()), text_of(theirs, a)) << id.to_string();
    EXPECT_EQ(mine.lamport, theirs.lamport);
  }
}

}  // namespace
}  // namespace sevo
