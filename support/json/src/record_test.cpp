// The record engine: one conformance table per rule group, each case run
// over the three sources (text, held value, document value).
#include <gtest/gtest.h>

#include "support/json/json.h"

namespace fixture {

namespace json = support::json;

// A lenient record with every presence rule.
struct Guard {
  std::string handle;
  uint32_t offset = 0;
  std::optional<std::string> label;
  std::vector<uint32_t> path = {9};
};
inline const json::Record<Guard>& json_descriptor(std::type_identity<Guard>) {
  static const json::Record<Guard> d(json::struct_name("Guard"), json::kLenient,
                                      {json::required<&Guard::handle>("handle"),
                                       json::required<&Guard::offset>("offset"),
                                       json::optional<&Guard::label>("label"),
                                       json::defaulted<&Guard::path>("path")});
  return d;
}

// A strict record.
struct Entry {
  std::string id;
  uint64_t size = 0;
  std::optional<std::string> kind;
};
inline const json::Record<Entry>& json_descriptor(std::type_identity<Entry>) {
  static const json::Record<Entry> d(json::struct_name("Entry"), json::kStrict,
                                      {json::required<&Entry::id>("id"), json::required<&Entry::size>("size"),
                                       json::optional<&Entry::kind>("kind").omitted_when_empty()});
  return d;
}

enum class Side { kLeft, kRight };
inline const json::NameEnum<Side>& json_descriptor(std::type_identity<Side>) {
  static const json::NameEnum<Side> d("Side", {{"left", Side::kLeft}, {"right", Side::kRight}});
  return d;
}

// An internally tagged enum with two strict data variants and a unit variant.
struct Reply {
  std::string body;
  int64_t createdAt = 0;
};
inline const json::Record<Reply>& json_descriptor(std::type_identity<Reply>) {
  static const json::Record<Reply> d(json::variant_name("Action", "Reply"), json::kStrict,
                                      {json::required<&Reply::body>("body"),
                                       json::required<&Reply::createdAt>("createdAt")});
  return d;
}
struct Resolve {
  int64_t resolvedAt = 0;
};
inline const json::Record<Resolve>& json_descriptor(std::type_identity<Resolve>) {
  static const json::Record<Resolve> d(json::variant_name("Action", "Resolve"), json::kStrict,
                                        {json::required<&Resolve::resolvedAt>("resolvedAt")});
  return d;
}
struct Reopen {};
using Action = std::variant<Reply, Resolve, Reopen>;
inline const json::TaggedEnum<Action>& json_descriptor(std::type_identity<Action>) {
  static const json::TaggedEnum<Action> d("Action", "type", {"reply", "resolve", "reopen"});
  return d;
}

// A tagged enum whose variant nests another tagged enum and a plain enum.
struct Wrap {
  Action inner;
  Side side = Side::kLeft;
};
inline const json::Record<Wrap>& json_descriptor(std::type_identity<Wrap>) {
  static const json::Record<Wrap> d(json::variant_name("Outer", "Wrap"), json::kLenient,
                                     {json::required<&Wrap::inner>("inner"), json::defaulted<&Wrap::side>("side")});
  return d;
}
struct Empty {};
using Outer = std::variant<Wrap, Empty>;
inline const json::TaggedEnum<Outer>& json_descriptor(std::type_identity<Outer>) {
  static const json::TaggedEnum<Outer> d("Outer", "type", {"wrap", "empty"});
  return d;
}

using Mutation = std::variant<Reply, Resolve>;
inline const json::Untagged<Mutation>& json_descriptor(std::type_identity<Mutation>) {
  static const json::Untagged<Mutation> d("Mutation");
  return d;
}

// A struct record whose fields are read through buffers (tagged, untagged).
struct MutationBox {
  Action action;
  std::optional<Mutation> m;
};
inline const json::Record<MutationBox>& json_descriptor(std::type_identity<MutationBox>) {
  static const json::Record<MutationBox> d(json::struct_name("MutationBox"), json::kLenient,
                                            {json::required<&MutationBox::action>("action"),
                                             json::optional<&MutationBox::m>("m")});
  return d;
}

using Value = std::variant<std::monostate, std::string, uint64_t>;

// An externally tagged enum: a record variant, a newtype variant, a unit.
struct Group {
  std::string op;
  std::vector<uint32_t> children;
};
inline const json::Record<Group>& json_descriptor(std::type_identity<Group>) {
  static const json::Record<Group> d(json::variant_name("Node", "Group"), json::kLenient,
                                      {json::required<&Group::op>("op"),
                                       json::required<&Group::children>("children")});
  return d;
}
struct Leaf {};
using FilterNode = std::variant<Group, uint32_t, Leaf>;
inline const json::ExternalEnum<FilterNode>& json_descriptor(std::type_identity<FilterNode>) {
  static const json::ExternalEnum<FilterNode> d("Node", {"group", "id", "leaf"});
  return d;
}

}  // namespace fixture

// A variant of library types only: its descriptor is a specialisation.
template <>
struct support::json::DescriptorOf<fixture::Value> {
  static const AdjacentEnum<fixture::Value>& get() {
    static const AdjacentEnum<fixture::Value> d("Value", "kind", "value", kLenient, {"none", "text", "count"});
    return d;
  }
};

namespace support::json {
namespace {

using namespace fixture;

// A case gives the outcome per source: "ok" or the error's display text.
// An empty entry means "same as the text outcome without its position"
// (syntax errors keep theirs: held and document values are read from text).
struct Case {
  std::string input;
  std::string text;
  std::string held = "";
  std::string doc = "";
};

std::string strip_position(const std::string& s) {
  auto at = s.rfind(" at line ");
  return at == std::string::npos ? s : s.substr(0, at);
}

template <class T>
std::string via_text(const std::string& in, const Dialect& d) {
  auto r = read_text<T>(in, d);
  return r ? "ok" : r.error().text();
}

template <class T>
std::string via_held(const std::string& in, const Dialect& d) {
  // Hold the whole value the way a tagged enum holds its members.
  TextSource src(in, d);
  auto held = src.hold_value();
  if (!held) return held.error().text();
  if (auto end = src.finish(); !end) return end.error().text();
  auto r = read_held<T>(*held, d);
  return r ? "ok" : r.error().text();
}

template <class T>
std::string via_doc(const std::string& in, const Dialect& d) {
  auto doc = parse_document(in, d);
  if (!doc) return doc.error().text();
  auto r = read_document<T>(*doc, d);
  return r ? "ok" : r.error().text();
}

template <class T>
void run_table(const std::vector<Case>& cases, const Dialect& d = kSyncRecords) {
  for (const auto& c : cases) {
    const std::string held = c.held.empty() ? strip_position(c.text) : c.held;
    const std::string doc = c.doc.empty() ? held : c.doc;
    EXPECT_EQ(via_text<T>(c.input, d), c.text) << "text: " << c.input;
    EXPECT_EQ(via_held<T>(c.input, d), held) << "held: " << c.input;
    EXPECT_EQ(via_doc<T>(c.input, d), doc) << "document: " << c.input;
  }
}

TEST(Records, ObjectFormPresenceAndKeys) {
  run_table<Guard>({
      {R"({"handle":"h","offset":1})", "ok"},
      {R"({"offset":1,"handle":"h","label":null,"path":[1,2]})", "ok"},
      {R"({"label":"l","handle":"h","offset":1})", "ok"},
      {R"({"h\u0061ndle":"h","offset":1})", "ok"},
      {R"({"handle":"h","offset":1,"x":{"deep":[[[]]]},"x":2})", "ok"},
      {"{}", "missing field `handle` at line 1 column 2"},
      {R"({"offset":1})", "missing field `handle` at line 1 column 12"},
      {R"({"x":1})", "missing field `handle` at line 1 column 7"},
      {R"({"Handle":"h","offset":1})", "missing field `handle` at line 1 column 25"},
      {R"({"handle":"h","handle":"h","offset":1})", "duplicate field `handle` at line 1 column 22",
       "duplicate field `handle`", "ok"},
      {R"({"handle":null,"offset":1})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"handle":"h","offset":1,"path":null})", "invalid type: null, expected a sequence at line 1 column 36"},
      {R"({"handle":"h","offset":1,"path":[1,-1]})", "invalid value: integer `-1`, expected u32 at line 1 column 37"},
      {R"({"handle":"h","offset":1,"path":{}})", "invalid type: map, expected a sequence at line 1 column 32"},
      {"null", "invalid type: null, expected struct Guard at line 1 column 4"},
      {R"("h")", "invalid type: string \"h\", expected struct Guard at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected struct Guard at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected struct Guard at line 1 column 1"},
  });
}

TEST(Records, IntegerWidthsAndNumberKinds) {
  run_table<Guard>({
      {R"({"handle":"h","offset":4294967295})", "ok"},
      {R"({"handle":"h","offset":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {R"({"handle":"h","offset":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 25"},
      {R"({"handle":"h","offset":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 26"},
      {R"({"handle":"h","offset":1e0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 26"},
      {R"({"handle":"h","offset":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 25"},
      {R"({"handle":"h","offset":99999999999999999999})",
       "invalid type: floating point `1e20`, expected u32 at line 1 column 43"},
      {R"({"handle":"h","offset":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 26"},
      {R"({"handle":"h","offset":"\t\"\u0085\u007f\u001b"})",
       R"(invalid type: string "\t\"\u{85}\u{7f}\u{1b}", expected u32 at line 1 column 47)"},
      {R"({"handle":"h","offset":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 26"},
      {R"({"handle":"h\n","offset":[]})", "invalid type: sequence, expected u32 at line 1 column 25"},
  });
  struct Widths {
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint64_t u64 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    double f64 = 0;
    uint64_t size = 0;
  };
  static const Record<Widths> widths(struct_name("Widths"), kLenient,
                                     {required<&Widths::u8>("u8"), defaulted<&Widths::u16>("u16"),
                                      defaulted<&Widths::u64>("u64"), defaulted<&Widths::i32>("i32"),
                                      defaulted<&Widths::i64>("i64"), defaulted<&Widths::f64>("f64"),
                                      defaulted<&Widths::size, UsizeCodec>("size")});
  struct Holder {
    Widths w;
  };
  const std::pair<std::string, std::string> cases[] = {
      {R"({"u8":255})", "ok"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"u8":0,"u16":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"u8":0,"u64":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"u8":0,"u64":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"u8":0,"u64":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"u8":0,"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"u8":0,"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"u8":0,"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"u8":0,"i64":-9223372036854775808})", "ok"},
      {R"({"u8":0,"i64":-9223372036854775809})", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"u8":0,"u64":18446744073709551615})", "ok"},
      {R"({"u8":0,"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"u8":0,"f64":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"u8":0,"size":-3})", "invalid value: integer `-3`, expected usize"},
  };
  for (const auto& [in, want] : cases) {
    TextSource src(in, kSyncRecords);
    Widths w;
    auto st = widths.read(src, w);
    EXPECT_EQ(st ? "ok" : st.error().message(), want) << in;
  }
  // Integers read into a double field.
  TextSource src(R"({"u8":1,"f64":5})", kSyncRecords);
  Widths w;
  ASSERT_TRUE(widths.read(src, w));
  EXPECT_EQ(w.f64, 5.0);
}

TEST(Records, ArrayForm) {
  run_table<Guard>({
      {R"(["h",1,null])", "ok"},
      {R"(["h",1,"l",[3]])", "ok"},
      {"[]", "invalid length 0, expected struct Guard with 4 elements at line 1 column 2"},
      {R"(["h"])", "invalid length 1, expected struct Guard with 4 elements at line 1 column 5"},
      {R"(["h",1])", "invalid length 2, expected struct Guard with 4 elements at line 1 column 7"},
      {R"(["h",1,null,[],5])", "trailing characters at line 1 column 16",
       "invalid length 5, expected 4 elements in sequence", "invalid length 5, expected fewer elements in array"},
      {R"(["h",1,null,[],])", "trailing comma at line 1 column 16", "trailing comma at line 1 column 16"},
      {R"(["h","1"])", "invalid type: string \"1\", expected u32 at line 1 column 8"},
  });
  // A defaulted field in the middle is passed over: the error names the
  // position of the first field that has no default.
  struct Snap {
    int64_t createdAt = 0;
    std::optional<int64_t> resolvedAt;
    std::string anchorText;
  };
  static const Record<Snap> snap(struct_name("Snap"), kStrict,
                                 {required<&Snap::createdAt>("createdAt"), defaulted<&Snap::resolvedAt>("resolvedAt"),
                                  required<&Snap::anchorText>("anchorText")});
  // The sync records count the values read instead.
  const std::pair<const Dialect*, std::string> short_array[] = {
      {&kBodyProtocol, "invalid length 2, expected struct Snap with 3 elements at line 1 column 3"},
      {&kSyncRecords, "invalid length 1, expected struct Snap with 3 elements at line 1 column 3"},
  };
  for (const auto& [dialect, want] : short_array) {
    TextSource src("[5]", *dialect);
    Snap sn;
    auto st = snap.read(src, sn);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), want);
  }

  auto g = read_text<Guard>(R"(["h",1,null])", kSyncRecords);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->path, std::vector<uint32_t>{9});  // defaulted, not reset
  EXPECT_FALSE(g->label);
}

TEST(Records, StrictRecordsRefuseUnknownKeys) {
  run_table<Entry>({
      {R"({"id":"a","size":1})", "ok"},
      {R"({"id":"a","size":1,"extra":0})",
       "unknown field `extra`, expected one of `id`, `size`, `kind` at line 1 column 26"},
      {R"({"ID":"a","size":1})", "unknown field `ID`, expected one of `id`, `size`, `kind` at line 1 column 5"},
      {R"(["a",1,null])", "ok"},
      {"[]", "invalid length 0, expected struct Entry with 3 elements at line 1 column 2"},
  });
}

TEST(Records, PlainEnums) {
  run_table<Side>({
      {R"("left")", "ok"},
      {R"({"right":null})", "ok"},
      {R"("up")", "unknown variant `up`, expected `left` or `right` at line 1 column 4"},
      {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {R"({"left":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"left":{}})", "invalid type: map, expected unit at line 1 column 8", "ok",
       "invalid type: map, expected unit"},
      {R"({"left":null,"right":null})", "expected value at line 1 column 12",
       "invalid value: map, expected map with a single key"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {R"({"up":null})", "unknown variant `up`, expected `left` or `right` at line 1 column 5"},
  });
}

TEST(Records, ExternallyTaggedEnums) {
  run_table<FilterNode>({
      {R"("leaf")", "ok"},
      {R"({"leaf":null})", "ok"},
      {R"({"id":5})", "ok"},
      {R"({"group":{"op":"and","children":[1]}})", "ok"},
      {R"({"group":["and",[]]})", "ok"},
      {R"("group")", "invalid type: unit variant, expected struct variant at line 1 column 7"},
      {R"("id")", "invalid type: unit variant, expected newtype variant at line 1 column 4"},
      {R"({"id":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 9"},
      {R"({"group":{"op":"and"}})", "missing field `children` at line 1 column 21"},
      {R"({"id":1,"leaf":null})", "expected value at line 1 column 7",
       "invalid value: map, expected map with a single key"},
      {"[1]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
  });
  EXPECT_EQ(write_text(FilterNode{Group{"and", {1}}}), R"({"group":{"op":"and","children":[1]}})");
  EXPECT_EQ(write_text(FilterNode{uint32_t{3}}), R"({"id":3})");
  EXPECT_EQ(write_text(FilterNode{Leaf{}}), R"("leaf")");
}

TEST(Records, InternallyTaggedEnums) {
  const std::string actions = "expected one of `reply`, `resolve`, `reopen`";
  run_table<Action>({
      {R"({"type":"reply","body":"b","createdAt":5})", "ok"},
      {R"({"body":"b","createdAt":5,"type":"reply"})", "ok"},
      {R"({"type":"reopen","x":1})", "ok"},
      {R"({"typ\u0065":"reopen"})", "ok"},
      {R"(["reopen"])", "ok"},
      {R"(["resolve",1])", "ok"},
      {R"(["reopen",1,2])", "invalid length 2, expected 0 elements in sequence"},
      {R"({"body":"b"})", "missing field `type` at line 1 column 12"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"type":"reply","type":"reply"})", "duplicate field `type` at line 1 column 22", "",
       R"(missing field `body`)"},
      {R"({"type":"nope"})", "unknown variant `nope`, " + actions + " at line 1 column 14"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":["reply"]})", "invalid type: sequence, expected variant identifier at line 1 column 8"},
      {R"("reply")", "invalid type: string \"reply\", expected internally tagged enum Action at line 1 column 7"},
      {R"({"type":"resolve"})", "missing field `resolvedAt`"},
      {R"({"type":"resolve","resolvedAt":1,"x":2})", "unknown field `x`, expected `resolvedAt`"},
      {R"({"type":"resolve","resolvedAt":1,"resolvedAt":1})", "duplicate field `resolvedAt`", "",
       "ok"},
      {R"(["resolve",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["reply","b"])", "invalid length 1, expected struct variant Action::Reply with 2 elements"},
      {R"({"type":"resolve","resolvedAt":1.5})", "invalid type: floating point `1.5`, expected i64"},
  });
}

TEST(Records, BodyProtocolPositionsHeldErrorsAndTakesIntegerTags) {
  const std::string actions = "expected one of `reply`, `resolve`, `reopen`";
  run_table<Action>(
      {
          {R"({"type":"resolve"})", "missing field `resolvedAt` at line 1 column 18"},
          {R"(["reopen",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 12"},
          // A top-level tag from text or a document is a string; a held value
          // may give the position.
          {R"({"type":1,"resolvedAt":2})",
           "invalid type: integer `1`, expected variant identifier at line 1 column 9", "ok",
           "invalid type: integer `1`, expected variant identifier"},
      },
      kBodyProtocol);
  run_table<Outer>(
      {
          {R"({"type":"wrap","inner":{"type":1,"resolvedAt":2}})", "ok"},
          {R"({"type":"wrap","inner":["resolve",2],"side":"right"})", "ok"},
          {R"({"type":"wrap","inner":{"type":7}})",
           "invalid value: integer `7`, expected variant index 0 <= i < 3 at line 1 column 34"},
          {R"({"type":"wrap","inner":{"type":"resolve"}})", "missing field `resolvedAt` at line 1 column 42"},
          {R"({"type":"wrap","inner":{"type":"reply","body":"b","createdAt":"x"}})",
           "invalid type: string \"x\", expected i64 at line 1 column 67"},
      },
      kBodyProtocol);
  run_table<Outer>({
      {R"({"type":"wrap","inner":{"type":1,"resolvedAt":2}})",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"wrap","inner":{"type":"resolve"}})", "missing field `resolvedAt`"},
  });
  // Errors found in a buffer stay without position in the sync dialect, also
  // when a record read from text encloses the buffered value; errors about
  // the tag itself were found while reading text.
  run_table<MutationBox>({
      {R"({"action":{"type":"resolve"}})", "missing field `resolvedAt`"},
      {R"({"action":{"type":"reopen"},"m":{"x":1}})", "data did not match any variant of untagged enum Mutation"},
      {R"([["resolve",1,2]])", "invalid length 2, expected 1 element in sequence"},
      {R"({"action":{"type":"nope"}})", "unknown variant `nope`, " + actions + " at line 1 column 24"},
  });
  run_table<MutationBox>({{R"({"action":{"type":"resolve"}})", "missing field `resolvedAt` at line 1 column 28"}},
                         kBodyProtocol);

  auto o = read_text<Outer>(R"({"inner":{"resolvedAt":2,"type":1},"type":"wrap"})", kBodyProtocol);
  ASSERT_TRUE(o) << o.error().text();
  EXPECT_EQ(std::get<Resolve>(std::get<Wrap>(*o).inner).resolvedAt, 2);
}

TEST(Records, UntaggedAndAdjacentlyTaggedEnums) {
  run_table<Mutation>({
      {R"({"resolvedAt":3})", "ok"},
      {R"(["b",1])", "ok"},
      {R"({"x":1})", "data did not match any variant of untagged enum Mutation"},
      {R"({"x":1)", "EOF while parsing an object at line 1 column 6", "EOF while parsing an object at line 1 column 6"},
  });
  auto m = read_text<Mutation>(R"({"resolvedAt":3})", kSyncRecords);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<Resolve>(*m).resolvedAt, 3);

  run_table<Value>({
      {R"({"kind":"text","value":"a"})", "ok"},
      {R"({"value":"a","kind":"text"})", "ok"},
      {R"({"kind":"none"})", "ok"},
      {R"({"kind":"none","value":null,"other":1})", "ok"},
      {R"(["count",5])", "ok"},
      {R"({"kind":"count"})", "missing field `value` at line 1 column 16"},
      {R"({"value":1})", "missing field `kind` at line 1 column 11"},
      {R"({"value":"a","kind":"count"})", "invalid type: string \"a\", expected u64 at line 1 column 28"},
      {R"({"kind":"x"})", "unknown variant `x`, expected one of `none`, `text`, `count` at line 1 column 11"},
      {R"(["count"])", "invalid length 1, expected adjacently tagged enum Value at line 1 column 9"},
      {"7", "invalid type: integer `7`, expected adjacently tagged enum Value at line 1 column 1"},
  });
  auto v = read_text<Value>(R"({"value":"a","kind":"text"})", kSyncRecords);
  ASSERT_TRUE(v);
  EXPECT_EQ(std::get<std::string>(*v), "a");
}

TEST(Records, WriteInDeclaredOrder) {
  Guard g{"h\n", 7, std::nullopt, {1, 2}};
  EXPECT_EQ(write_text(g), R"({"handle":"h\n","offset":7,"label":null,"path":[1,2]})");
  EXPECT_EQ(write_text(Entry{"a", 3, std::nullopt}), R"({"id":"a","size":3})");
  EXPECT_EQ(write_text(Entry{"a", 3, "k"}), R"({"id":"a","size":3,"kind":"k"})");
  EXPECT_EQ(write_text(Action{Reply{"b", -5}}), R"({"type":"reply","body":"b","createdAt":-5})");
  EXPECT_EQ(write_text(Action{Reopen{}}), R"({"type":"reopen"})");
  EXPECT_EQ(write_text(Outer{Wrap{Resolve{1}, Side::kRight}}),
            R"({"type":"wrap","inner":{"type":"resolve","resolvedAt":1},"side":"right"})");
  EXPECT_EQ(write_text(Mutation{Resolve{2}}), R"({"resolvedAt":2})");
  EXPECT_EQ(write_text(Value{std::string("t")}), R"({"kind":"text","value":"t"})");
  EXPECT_EQ(write_text(Value{}), R"({"kind":"none"})");
  EXPECT_EQ(write_text(std::map<std::string, double>{{"b", 1}, {"a", 0.5}}), R"({"a":0.5,"b":1.0})");

  // Written into a value tree, keys come out in byte order.
  EXPECT_EQ(to_text(*write_document_value(Guard{"h", 1, "l", {}}, kSyncRecords)),
            R"({"handle":"h","label":"l","offset":1,"path":[]})");

  // What is written reads back to the same record.
  auto back = read_text<Outer>(write_text(Outer{Wrap{Reply{"x\"y", 3}, Side::kLeft}}), kSyncRecords);
  ASSERT_TRUE(back);
  const auto& r = std::get<Reply>(std::get<Wrap>(*back).inner);
  EXPECT_EQ(r.body, "x\"y");
  EXPECT_EQ(r.createdAt, 3);
}

TEST(Records, FailedReadLeavesNothingBehind) {
  // The entry points hand out a record only when all of it was read.
  auto r = read_text<std::vector<Guard>>(R"([{"handle":"a","offset":1},{"handle":"b"}])", kSyncRecords);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "missing field `offset` at line 1 column 41");
}

}  // namespace
}  // namespace support::json
