#include <gtest/gtest.h>

#include "sevo/encoding/json_schema.h"

namespace sevo {
namespace {

// A document of one change by peer 7 (or index 0 of a table holding 7)
// from `counter`, with the given ops.
JsonSchema doc(const std::string& ops, Counter counter = 10, bool table = false) {
  std::string text = std::string(R"({"schema_version":1,"start_version":{},"peers":)") + (table ? R"(["7"])" : "null") +
                     R"(,"changes":[{"id":")" + std::to_string(counter) + (table ? "@0" : "@7") +
                     R"(","timestamp":0,"deps":[],"lamport":0,"ops":[)" + ops + "]}]}";
  auto schema = json_schema_from_text(text);
  EXPECT_TRUE(schema) << text;
  return schema ? *schema : JsonSchema{};
}

std::string op(const std::string& container, const std::string& content, Counter counter) {
  return R"({"container":")" + container + R"(","content":)" + content + R"(,"counter":)" + std::to_string(counter) + "}";
}

VersionRange range(PeerID peer, Counter start, Counter end) {
  VersionRange r;
  r.insert(peer, start, end);
  return r;
}

TEST(JsonRedact, ContentInsideTheRangeIsRemovedAndEverythingElseKept) {
  const std::string list = op("cid:root-l:List", R"({"type":"insert","pos":0,"value":[1,2,"🦜:cid:12@7:Map",4,5]})", 10);
  // Values 12 and 13 go; 12 is a container reference and stays.
  JsonSchema d = doc(list);
  ASSERT_TRUE(redact(d, range(7, 12, 14)));
  const auto& values = std::get<json_op::ListInsert>(d.changes[0].ops[0].content).value;
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], SevoValue(int64_t{1}));
  EXPECT_TRUE(values[2].is_container());
  EXPECT_TRUE(values[3].is_null());
  EXPECT_EQ(values[4], SevoValue(int64_t{5}));

  // The middle two of four characters of a text insert at counter 0.
  JsonSchema t = doc(op("cid:root-t:Text", R"({"type":"insert","pos":0,"text":"aé😀z"})", 0), 0);
  ASSERT_TRUE(redact(t, range(7, 1, 3)));
  EXPECT_EQ(std::get<json_op::TextInsert>(t.changes[0].ops[0].content).text, "a\xEF\xBF\xBD\xEF\xBF\xBDz");

  // Map values, marks and counter increments; a map delete has nothing to remove.
  JsonSchema m = doc(op("cid:root-m:Map", R"({"type":"insert","key":"k","value":"secret"})", 10) + "," +
                     op("cid:root-t:Text", R"({"type":"mark","start":0,"end":1,"style_key":"b","style_value":"x","info":0})", 11) +
                     "," + op("cid:root-c:Counter", R"({"value_type":"f64","value":2.5})", 12) + "," +
                     op("cid:root-m:Map", R"({"type":"delete","key":"k"})", 13));
  JsonSchema untouched = m;
  ASSERT_TRUE(redact(m, range(7, 0, 100)));
  EXPECT_TRUE(std::get<json_op::MapInsert>(m.changes[0].ops[0].content).value.is_null());
  EXPECT_TRUE(std::get<json_op::TextMark>(m.changes[0].ops[1].content).style_value.is_null());
  EXPECT_EQ(std::get<json_op::Future>(m.changes[0].ops[2].content).value, (std::variant<int64_t, double, OwnedValue>(int64_t{0})));
  EXPECT_EQ(m.changes[0].ops[3], untouched.changes[0].ops[3]);
  EXPECT_EQ(m.changes[0].id, untouched.changes[0].id);

  // A range ending at the change's first counter, or of another peer, touches nothing.
  for (const VersionRange& r : {range(7, 0, 10), range(8, 0, 100)}) {
    JsonSchema same = doc(list);
    ASSERT_TRUE(redact(same, r));
    EXPECT_EQ(same, doc(list));
  }
}

TEST(JsonRedact, InconsistentChangesAndUnknownOpsAreRefused) {
  const std::string ins = R"({"type":"insert","pos":0,"value":[1,2]})";
  struct Case {
    const char* name;
    JsonSchema schema;
    std::string message;
  };
  JsonSchema bad_index = doc(op("cid:root-l:List", ins, 10), 10, true);
  bad_index.changes[0].id.peer = 1;
  const std::vector<Case> cases = {
      {"gap between ops", doc(op("cid:root-l:List", ins, 10) + "," + op("cid:root-l:List", ins, 13)),
       "invalid schema: op counters must be contiguous with the change id"},
      {"first op elsewhere", doc(op("cid:root-l:List", ins, 11)),
       "invalid schema: op counters must be contiguous with the change id"},
      {"empty text insert", doc(op("cid:root-t:Text", R"({"type":"insert","pos":0,"text":""})", 10)),
       "invalid schema: op length must be greater than zero"},
      {"delete of 2^31", doc(op("cid:root-l:List", R"({"type":"delete","pos":0,"len":-2147483648,"start_id":"0@7"})", 10)),
       "invalid schema: op length is too large"},
      {"counter past 2^31-1", doc(op("cid:root-l:List", ins, 2147483646), 2147483646), "invalid schema: op counter overflow"},
      {"negative change counter", doc(op("cid:root-l:List", ins, -1), -1), "invalid schema: change id counter must be non-negative"},
      {"peer index equal to table length", bad_index, "invalid schema: peer index out of range"},
  };
  for (Case c : cases) {
    // The peer has no range: the counters are checked all the same.
    auto r = redact(c.schema, range(99, 0, 1));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
  // An unknown op inside the range fails the call after the others were redacted.
  JsonSchema u = doc(op("cid:root-m:Map", R"({"type":"insert","key":"k","value":1})", 10) + "," +
                     op("cid:root-u:Unknown(9)", R"({"prop":1,"type":"unknown","value_type":"unknown","value":{"kind":2,"data":[1]}})", 11));
  auto r = redact(u, range(7, 0, 100));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unknown operation type");
  EXPECT_TRUE(std::get<json_op::MapInsert>(u.changes[0].ops[0].content).value.is_null());
}

TEST(JsonLengths, ChangeLengthsAndTheVersionClamp) {
  JsonSchema d = doc(op("cid:root-l:List", R"({"type":"delete","pos":0,"len":-3,"start_id":"0@7"})", 10) + "," +
                     op("cid:root-t:Text", R"({"type":"insert","pos":0,"text":"😀😀"})", 13));
  EXPECT_EQ(json_op_len(d.changes[0].ops[0].content), 3u);
  EXPECT_EQ(json_change_op_len(d.changes[0]), 5u);
  EXPECT_EQ(json_change_checked_op_len(d.changes[0]), std::optional<size_t>(5));
  JsonChange none = d.changes[0];
  none.ops.clear();
  EXPECT_EQ(json_change_op_len(none), 0u);
  EXPECT_EQ(json_change_checked_op_len(none), std::optional<size_t>(0));
  JsonChange behind = d.changes[0];
  behind.ops.back().counter = 9;
  EXPECT_EQ(json_change_op_len(behind), 0u);
  EXPECT_EQ(json_change_checked_op_len(behind), std::nullopt);
  json_op::Delete widest{0, -2147483648LL, ID{7, 0}};
  EXPECT_EQ(json_op_len(JsonOpContent(widest)), 2147483648u);

  EXPECT_EQ(clamp_version_to_dag(VersionVector{{1, 10}, {2, 0}, {3, 5}}, VersionVector{{1, 7}}),
            (VersionVector{{1, 7}, {3, 0}}));
}

}  // namespace
}  // namespace sevo
