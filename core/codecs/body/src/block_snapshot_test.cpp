#include "morva/codecs/body/block_snapshot.h"

#include <cmath>
#include <functional>
#include <limits>

#include "morva/codecs/body/structural_history.h"
#include "morva/codecs/body/versions.h"
#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::run_table;

// Block snapshots are stored payloads, read from text.
TEST(BlockSnapshot, ReadRules) {
  run_table<std::vector<BlockSnapshot>>({
      {R"([{"id":"i","kind":"paragraph","text":"t","attrs":{},"children":[]}])", "ok"},
      {"[]", "ok"},
      {R"("blocks")", "invalid type: string \"blocks\", expected a sequence"},
      {R"([{"id":"i","kind":"paragraph","text":"t","attrs":{}}])", "missing field `children`"},
      {R"([{"id":"i","kind":{"paragraph":null},"text":"t","attrs":{},"children":[],"extra":[{}]}])", "ok"},
      {R"([{"id":"i","kind":"heading","text":"t","attrs":{},"children":[]}])",
       "unknown variant `heading`, expected `paragraph`"},
      {R"([{"id":"i","kind":{"paragraph":1},"text":"t","attrs":{},"children":[]}])",
       "invalid type: integer `1`, expected unit"},
      {R"([{"id":"i","kind":null,"text":"t","attrs":{},"children":[]}])", "expected value",
       "invalid type: null, expected string or map"},
      {R"([{"id":null,"kind":"paragraph","text":"t","attrs":{},"children":[]}])",
       "invalid type: null, expected a string"},
      {R"([{"id":"i","kind":"paragraph","text":"t","attrs":[],"children":[]}])",
       "invalid type: sequence, expected a map"},
      {R"([{"id":"i","kind":"paragraph","text":"t","attrs":{"a":[1]},"children":[]}])",
       "data did not match any variant of untagged enum BlockAttrValue"},
      {R"([{"id":"i","kind":"paragraph","text":"t","attrs":{},"children":{}}])",
       "invalid type: map, expected a sequence"},
      {R"([["i","paragraph","t",{},[]]])", "ok"},
      {R"([["i","paragraph","t",{}]])", "invalid length 4, expected struct BlockSnapshot with 5 elements"},
      {R"([["i","paragraph","t",{},[],1]])", "trailing characters", "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
      {"[1]", "invalid type: integer `1`, expected struct BlockSnapshot"},
  });
}

TEST(BlockSnapshot, AttributeValuesTakeTheFirstFittingKind) {
  auto blocks = read_block_snapshots(
      R"([{"id":"i","kind":"paragraph","text":"","children":[],"attrs":{"int":3,"f":3.0,"e":1e3,)"
      R"("big":18446744073709551615,"neg":-1,"b":true,"n":null,"s":"x","twice":1,"twice":"two"}}])");
  ASSERT_TRUE(blocks.has_value()) << blocks.error().text();
  const auto& attrs = blocks->at(0).attrs;
  EXPECT_EQ(attrs.at("int"), BlockAttrValue(int64_t{3}));
  EXPECT_EQ(attrs.at("f"), BlockAttrValue(3.0));
  EXPECT_EQ(attrs.at("e"), BlockAttrValue(1000.0));
  EXPECT_EQ(attrs.at("big"), BlockAttrValue(18446744073709551615.0));
  EXPECT_EQ(attrs.at("neg"), BlockAttrValue(int64_t{-1}));
  EXPECT_EQ(attrs.at("b"), BlockAttrValue(true));
  EXPECT_EQ(attrs.at("n"), BlockAttrValue(std::monostate{}));
  EXPECT_EQ(attrs.at("s"), BlockAttrValue(std::string("x")));
  EXPECT_EQ(attrs.at("twice"), BlockAttrValue(std::string("two")));
}

BlockSnapshot block(std::string id, std::vector<BlockSnapshot> children = {}) {
  BlockSnapshot b;
  b.id = std::move(id);
  b.children = std::move(children);
  return b;
}

TEST(BlockSnapshot, WriterIsExact) {
  BlockSnapshot b = block("i\"d", {block("c1", {block("g")}), block("c2")});
  b.text = "line\nq\x01";
  b.attrs = {{"b", int64_t{-5}},
             {"a", 1.0},
             {"Z", std::monostate{}},
             {"inf", std::numeric_limits<double>::infinity()},
             {"nan", std::nan("")},
             {"min", std::numeric_limits<int64_t>::min()},
             {"t", true},
             {"s", std::string("\t")}};
  json::Writer w;
  write_block_snapshots(w, {b});
  EXPECT_EQ(w.str(),
            R"([{"id":"i\"d","kind":"paragraph","text":"line\nq\u0001","attrs":{"Z":null,"a":1.0,"b":-5,"inf":null,)"
            R"("min":-9223372036854775808,"nan":null,"s":"\t","t":true},"children":[{"id":"c1","kind":"paragraph",)"
            R"("text":"","attrs":{},"children":[{"id":"g","kind":"paragraph","text":"","attrs":{},"children":[]}]},)"
            R"({"id":"c2","kind":"paragraph","text":"","attrs":{},"children":[]}]}])");
  json::Writer empty;
  write_block_snapshots(empty, {});
  EXPECT_EQ(empty.str(), "[]");
}

TEST(BlockSnapshot, WrittenTreesReadBack) {
  // Property: for trees of assorted shapes and attribute kinds, reading the
  // written form gives the tree back (non-finite floats excepted: they are
  // written as null).
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  int serial = 0;
  std::function<BlockSnapshot(int)> make = [&](int level) {
    BlockSnapshot b = block("b" + std::to_string(serial++));
    b.text = std::string(next() % 4, static_cast<char>('a' + next() % 26));
    switch (next() % 5) {
      case 0: b.attrs["x"] = std::monostate{}; break;
      case 1: b.attrs["x"] = next() % 2 == 0; break;
      case 2: b.attrs["x"] = static_cast<int64_t>(next()) - 16000; break;
      case 3: b.attrs["x"] = static_cast<double>(next()) / 7.0; break;
      default: b.attrs["x"] = std::string("v\u00e9\"") + std::to_string(next()); break;
    }
    for (int n = level < 4 ? static_cast<int>(next() % 4) : 0; n > 0; --n) b.children.push_back(make(level + 1));
    return b;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<BlockSnapshot> roots;
    for (int n = static_cast<int>(next() % 4); n > 0; --n) roots.push_back(make(1));
    json::Writer w;
    write_block_snapshots(w, roots);
    auto back = read_block_snapshots(w.str());
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, roots) << w.str();
  }
}

// A chain of `depth` nested blocks.
BlockSnapshot chain(int depth) {
  BlockSnapshot leaf = block("d" + std::to_string(depth));
  leaf.attrs["k"] = int64_t{depth};
  for (int level = depth - 1; level >= 1; --level) {
    BlockSnapshot parent = block("d" + std::to_string(level));
    parent.children.push_back(std::move(leaf));
    leaf = std::move(parent);
  }
  return leaf;
}

TEST(PageDepth, BodyAtTheCapRoundTripsThroughVersionAndUndoToken) {
  const BlockSnapshot deepest = chain(kMaxPageDepth);
  ASSERT_EQ(block_tree_depth(deepest), kMaxPageDepth);
  EXPECT_FALSE(exceeds_page_depth({deepest}));
  EXPECT_TRUE(exceeds_page_depth({block("a"), chain(kMaxPageDepth + 1)}));

  P9Payload version;
  version.roots = {deepest};
  auto v = read_version_payload(write_version_payload(version));
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(*v, version);

  // The deepest place a structural undo step holds blocks: a swap's lists.
  SevoStructuralHistoryPayload step;
  step.capabilityId = "c";
  step.expected = {deepest};
  step.restore = {deepest};
  step.swaps = {{"p", 0, {deepest}, {deepest}}};
  step.oppositeSwaps = {{std::nullopt, 1, {deepest}, {}}};
  const std::string text = write_structural_history_payload(step);
  auto s = read_structural_history_payload(support::as_bytes(text));
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(*s, step);
}

TEST(PageDepth, TreesBeyondTheReaderLimitFailCleanly) {
  // Far deeper than any reader allows: refused with an error, never a crash.
  P9Payload version;
  version.roots = {chain(200)};
  auto v = read_version_payload(write_version_payload(version));
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(testing::strip_position(v.error().text()), "recursion limit exceeded");
}

}  // namespace
}  // namespace morva::codecs::body
