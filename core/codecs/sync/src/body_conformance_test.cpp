#include "morva/codecs/body/block_snapshot.h"
#include "morva/codecs/body/rich_edit.h"
#include "morva/codecs/body/structural.h"
#include "morva/codecs/body/structural_history.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

// The body protocol codecs own these readers; these cases hold them to the
// rules the sync side relies on.
using namespace body;
using body::comment_action::DeleteOwn;
using body::comment_action::Reopen;
using body::comment_action::Reply;
using body::comment_action::Resolve;
using BlockAttrMap = std::map<std::string, BlockAttrValue>;
using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

// Reads `text` as T from a held value (the buffered members of a tagged
// record), as the body protocol's readers hand these values over.
template <class T>
std::string held_error_of(std::string_view text) {
  json::TextSource src(text, kDialect);
  auto held = src.hold_value();
  if (!held) return held.error().message();
  auto r = json::read_held<T>(*held, kDialect);
  return r ? "<read>" : r.error().message();
}

TEST(BodyCommentActionCodec, ReadsEachVariantWithTheTagAnywhere) {
  EXPECT_EQ(read_ok<BodyCommentAction>(R"({"commentId":"c","authorPub":"a","body":"b","createdAt":5,"type":"reply"})"),
            BodyCommentAction(Reply{"c", "a", "b", 5}));
  EXPECT_EQ(read_ok<BodyCommentAction>(R"({"type":"reopen","commentId":"c"})"), BodyCommentAction(Reopen{}));
  EXPECT_EQ(read_ok<BodyCommentAction>(R"(["deleteOwn","c","a"])"),
            BodyCommentAction(DeleteOwn{"c", "a"}));
  EXPECT_EQ(read_ok<BodyCommentAction>(R"(["resolve",9])"), BodyCommentAction(Resolve{9}));
  const ErrorCase cases[] = {
      {R"(["reopen","x"])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":"resolve","resolvedAt":1,"commentId":"c"})", "unknown field `commentId`, expected `resolvedAt`"},
      {R"(["resolve"])", "invalid length 0, expected struct variant BodyCommentAction::Resolve with 1 element"},
      {R"({"type":"reply","commentId":"c","authorPub":"a","body":"b"})", "missing field `createdAt`"},
      {R"({"commentId":"c"})", "missing field `type`"},
      {R"({"type":"reply","type":"reply"})", "duplicate field `type`"},
      {R"({"type":"edit"})", "unknown variant `edit`, expected one of `reply`, `resolve`, `reopen`, `deleteOwn`"},
      {R"("reply")", "invalid type: string \"reply\", expected internally tagged enum BodyCommentAction"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<BodyCommentAction>(c.input), c.message) << c.input;
}

TEST(BodyCommentActionCodec, WritesTypeFirst) {
  EXPECT_EQ(to_json(BodyCommentAction(Reopen{})), R"({"type":"reopen"})");
  EXPECT_EQ(to_json(BodyCommentAction(Reply{"c", "a", "b", -1})),
            R"({"type":"reply","commentId":"c","authorPub":"a","body":"b","createdAt":-1})");
  EXPECT_EQ(to_json(BodyCommentAction(Resolve{3})), R"({"type":"resolve","resolvedAt":3})");
  EXPECT_EQ(to_json(BodyCommentAction(DeleteOwn{"c", "a"})),
            R"({"type":"deleteOwn","commentId":"c","actorPub":"a"})");
}

TEST(BodyUnitEnums, ReadFromBufferedValues) {
  EXPECT_EQ(held_error_of<BodyColumnLayoutSide>(R"("left")"), "<read>");
  EXPECT_EQ(held_error_of<BodyColumnLayoutSide>(R"({"left":null})"), "<read>");
  EXPECT_EQ(held_error_of<BodyColumnLayoutSide>(R"({"left":null,"right":null})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(held_error_of<BodyColumnLayoutSide>("1"), "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(held_error_of<BodyColumnLayoutMode>(R"("wrapTarget")"), "<read>");
  EXPECT_EQ(held_error_of<BodyColumnLayoutMode>(R"("wrap")"),
            "unknown variant `wrap`, expected `wrapTarget` or `appendColumn`");

  using Policy = BodyStructuralDuplicateExternalPolicy;
  for (std::string_view ok : {R"("cloneOwned")", R"({"cloneOwned":null})", R"({"cloneOwned":{}})"}) {
    EXPECT_EQ(held_error_of<Policy>(ok), "<read>") << ok;
  }
  const ErrorCase cases[] = {
      {R"("Reject")", "unknown variant `Reject`, expected `reject` or `cloneOwned`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"reject":null,"cloneOwned":null})", "invalid value: map, expected map with a single key"},
      {R"({"reject":true})", "invalid type: boolean `true`, expected unit"},
      {R"(null)", "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(held_error_of<Policy>(c.input), c.message) << c.input;

  EXPECT_EQ(read_ok<BlockKind>(R"({"paragraph":null})"), BlockKind::kParagraph);
  EXPECT_EQ(error_of<BlockKind>(R"("heading")"), "unknown variant `heading`, expected `paragraph`");
}

TEST(OwnerClonesCodec, EmptyListsAreLeftOut) {
  EXPECT_EQ(to_json(SevoStructuralHistoryOwnerClones{}), "{}");
  SevoStructuralHistoryOwnerClones remaps_only{{}, {{"a", "b"}}};
  EXPECT_EQ(to_json(remaps_only), R"({"remaps":[{"sourceHandle":"a","destinationHandle":"b"}]})");
  SevoStructuralHistoryOwnerClones both{{{"k", "id", "o1", "o2", "h1", "h2"}}, {{"a", "b"}}};
  EXPECT_EQ(read_ok<SevoStructuralHistoryOwnerClones>(to_json(both)), both);
  EXPECT_EQ(read_ok<SevoStructuralHistoryOwnerClones>("{}"), SevoStructuralHistoryOwnerClones{});
  EXPECT_EQ(read_ok<SevoStructuralHistoryOwnerClones>("[]"), SevoStructuralHistoryOwnerClones{});
  EXPECT_EQ(read_ok<SevoStructuralHistoryOwnerClones>(R"([[],[["a","b"]]])"), remaps_only);
  EXPECT_EQ(read_ok<BodyStructuralHandleRemap>(R"({"sourceHandle":"a","destinationHandle":"b","x":1})"),
            (BodyStructuralHandleRemap{"a", "b"}));
  const ErrorCase cases[] = {
      {R"({"other":[]})", "unknown field `other`, expected `clones` or `remaps`"},
      {R"({"remaps":[],"remaps":[]})", "duplicate field `remaps`"},
      {R"(null)", "invalid type: null, expected struct SevoStructuralHistoryOwnerClones"},
      {R"([[],[],[]])", "trailing characters"},
      {R"({"clones":[{"nodeKind":"k"}]})", "missing field `identityAttribute`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<SevoStructuralHistoryOwnerClones>(c.input), c.message) << c.input;
}

TEST(BlockAttrValues, ScalarsByKindAndLaterNameWins) {
  auto attrs = read_ok<BlockAttrMap>(R"({"n":2,"b":true,"s":"x","f":2.0,"z":null,"big":9223372036854775808,)"
                                     R"("min":-9223372036854775808,"b":false})");
  EXPECT_EQ(attrs["n"], BlockAttrValue(int64_t{2}));
  EXPECT_EQ(attrs["b"], BlockAttrValue(false));
  EXPECT_EQ(attrs["s"], BlockAttrValue(std::string("x")));
  EXPECT_EQ(attrs["f"], BlockAttrValue(2.0));
  EXPECT_EQ(attrs["z"], BlockAttrValue(std::monostate{}));
  EXPECT_EQ(attrs["big"], BlockAttrValue(9223372036854775808.0));
  EXPECT_EQ(attrs["min"], BlockAttrValue(INT64_MIN));
  EXPECT_EQ(attrs.begin()->first, "b");
  EXPECT_TRUE(read_ok<BlockAttrMap>("{}").empty());
  EXPECT_EQ(error_of<BlockAttrMap>(R"({"a":[1]})"), "data did not match any variant of untagged enum BlockAttrValue");
  EXPECT_EQ(error_of<BlockAttrMap>(R"({"a":{}})"), "data did not match any variant of untagged enum BlockAttrValue");
  EXPECT_EQ(error_of<BlockAttrMap>("null"), "invalid type: null, expected a map");
}

}  // namespace
}  // namespace morva::codecs

namespace morva::codecs {
namespace {

std::string history_error(std::string_view text) {
  auto r = body::read_structural_history_payload(support::as_bytes(text));
  return r ? std::string("<read>") : r.error().message();
}

TEST(StructuralHistoryPayloadConformance, RequiredKeysDefaultsAndRefusals) {
  const std::string minimal = R"({"version":2,"capabilityId":"c","index":0,"expected":[],"restore":[]})";
  auto r = body::read_structural_history_payload(support::as_bytes(minimal + " \n"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(r->coalescingTextHandle);
  EXPECT_FALSE(r->selection);
  EXPECT_TRUE(r->swaps.empty());
  EXPECT_TRUE(r->externalOwnerClones.empty());
  EXPECT_EQ(body::write_structural_history_payload(*r),
            R"({"version":2,"capabilityId":"c","index":0,"expectedBefore":null,"expectedAfter":null,"expected":[],)"
            R"("restore":[]})");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"version":1,"expected":[],"restore":[]})", "missing field `capabilityId`"},
      {R"({"version":1,"capabilityId":"c","index":0,"expected":[],"restore":[],"swaps":null})",
       "invalid type: null, expected a sequence"},
      {R"({"Version":1})", "unknown field `Version`"},
      {R"({"selection":null,"selection":null})", "duplicate field `selection`"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(history_error(text).substr(0, message.size()), message) << text;
  }
  EXPECT_EQ(history_error(minimal + "x").substr(0, 19), "trailing characters");
}

}  // namespace
}  // namespace morva::codecs
