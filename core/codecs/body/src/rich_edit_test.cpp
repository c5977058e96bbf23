#include "morva/codecs/body/rich_edit.h"

#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::filled;
using testing::must_read;
using testing::run_table;

const std::string kAllTags =
    "one of `replaceText`, `replaceRange`, `replaceAllPlainText`, `replaceHandleRange`, `deleteHandleRange`, "
    "`formatHandleRange`, `replaceRangeWithSubtrees`, `replaceRangeWithSubtreesRemapped`, "
    "`replaceRangeWithSubtreesRangeRemapped`, `insertHardBreak`, `splitBlock`, `mergeBlocks`, `setBlockType`, "
    "`setMark`, `setMarks`, `setMarkPlan`, `createCommentThread`, `createCommentThreadRelative`, "
    "`restoreMarkHistory`, `restoreCommentHistory`, `restoreStructuralHistory`, `insertSubtrees`, "
    "`deleteSubtrees`, `moveSubtrees`, `moveSubtreeIntoColumnLayout`, `duplicateSubtrees`, `transformSubtrees`, "
    "`tableTopology`, `setNodeAttributes`";

TEST(RichEditCommand, TagRules) {
  run_table<BodyRichEdit>({
      {R"({"type":"splitBlock","handle":"h","offsetUtf16":3})", "ok"},
      {R"({"handle":"h","offsetUtf16":3,"type":"splitBlock"})", "ok"},
      {R"({"typ\u0065":"spl\u0069tBlock","handle":"h","offsetUtf16":3})", "ok"},
      {R"({"type":"splitBlock","clientNote":{"a":[1,{"b":null}]},"handle":"h","offsetUtf16":3})", "ok"},
      {R"({"handle":"h","offsetUtf16":3})", "missing field `type`"},
      {"[]", "missing field `type` at line 1 column 2"},
      // A document value keeps one value per key, so repeats cannot reach it.
      {R"({"type":"splitBlock","type":"splitBlock","handle":"h","offsetUtf16":3})", "duplicate field `type`", "",
       "ok"},
      {R"({"type":"SplitBlock"})", "unknown variant `SplitBlock`, expected " + kAllTags + " at line 1 column 20"},
      {R"({"type":" splitBlock"})", "unknown variant ` splitBlock`, expected " + kAllTags},
      // An unknown tag is reported whatever the other members hold.
      {R"({"handle":5,"type":"nope"})", "unknown variant `nope`, expected " + kAllTags},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      // Inside a held value the tag may be the variant's index (10: splitBlock).
      {R"({"type":10,"handle":"h","offsetUtf16":3})", "invalid type: integer `10`, expected variant identifier",
       "ok", "invalid type: integer `10`, expected variant identifier"},
      {R"({"type":29})", "invalid type: integer `29`, expected variant identifier",
       "invalid value: integer `29`, expected variant index 0 <= i < 29",
       "invalid type: integer `29`, expected variant identifier"},
      {"null", "invalid type: null, expected internally tagged enum BodyRichEdit at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum BodyRichEdit"},
      {"42", "invalid type: integer `42`, expected internally tagged enum BodyRichEdit"},
      {R"("splitBlock")", "invalid type: string \"splitBlock\", expected internally tagged enum BodyRichEdit"},
      {R"({"type":"splitBlock","handle":"h","offsetUtf16":3} x)", "trailing characters at line 1 column 52",
       "trailing characters at line 1 column 52", "trailing characters at line 1 column 52"},
      {R"({"type":"splitBlock","handle":"h")", "EOF while parsing an object at line 1 column 33",
       "EOF while parsing an object at line 1 column 33", "EOF while parsing an object at line 1 column 33"},
  });
}

TEST(RichEditCommand, ArrayForm) {
  run_table<BodyRichEdit>({
      {R"(["splitBlock","h",3])", "ok"},
      {R"(["splitBlock"])", "invalid length 0, expected struct variant BodyRichEdit::SplitBlock with 2 elements"},
      {R"(["splitBlock","h"])", "invalid length 1, expected struct variant BodyRichEdit::SplitBlock with 2 elements"},
      {R"(["splitBlock","h",3,4])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["deleteSubtrees",[],1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["restoreMarkHistory","t","u"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["replaceRange","a",0,"b"])",
       "invalid length 3, expected struct variant BodyRichEdit::ReplaceRange with 6 elements"},
      {R"(["setBlockType","h","heading"])", "ok"},
      {R"(["setBlockType","h","heading",2,1])", "invalid length 4, expected 3 elements in sequence"},
  });
}

TEST(RichEditCommand, TextCommands) {
  run_table<BodyRichEdit>({
      {R"({"type":"replaceText","handle":"h","startUtf16":0,"lengthUtf16":2,"replacement":"ab"})", "ok"},
      {R"({"type":"replaceText","handle":"h","startUtf16":4294967295,"lengthUtf16":0,"replacement":"",)"
       R"("marks":[{"type":"bold"}],"coalescingHistoryToken":""})",
       "ok"},
      {R"({"type":"replaceText","handle":"h","startUtf16":4294967296,"lengthUtf16":2,"replacement":"ab"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"replaceText","handle":"h","startUtf16":-1,"lengthUtf16":2,"replacement":"ab"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type":"replaceText","handle":"h","startUtf16":3.0,"lengthUtf16":2,"replacement":"ab"})",
       "invalid type: floating point `3.0`, expected u32"},
      {R"({"type":"replaceText","handle":"h","handle":"h","startUtf16":0,"lengthUtf16":2,"replacement":"ab"})",
       "duplicate field `handle`", "", "ok"},
      {R"({"type":"replaceText","handle":"h","marks":null,"marks":[],"startUtf16":0,"lengthUtf16":2,"replacement":""})",
       "duplicate field `marks`", "", "ok"},
      {R"({"type":"replaceText","handle":"h","startUtf16":0,"lengthUtf16":2,"replacement":"ab","marks":{}})",
       "invalid type: map, expected a sequence"},
      {R"(["replaceText","h1",0,2,"ab"])", "ok"},
      {R"(["replaceText","h1",0,2,"ab",null,null,1])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"type":"replaceHandleRange","expectedStateVectorB64":"s","expectedRevisionB64":"r","firstHandle":"a",)"
       R"("firstOffsetUtf16":0,"lastOffsetUtf16":1})",
       "missing field `lastHandle`"},
      {R"({"type":"deleteHandleRange","expectedStateVectorB64":"s","expectedRevisionB64":"r","firstHandle":"a",)"
       R"("firstOffsetUtf16":0,"lastHandle":"b","lastOffsetUtf16":1,"replacement":[1]})",
       "ok"},
      {R"(["deleteHandleRange","s","r","h1",0,"h2"])",
       "invalid length 5, expected struct variant BodyRichEdit::DeleteHandleRange with 6 elements"},
      {R"(["replaceHandleRange","s","r","a",0,"b",1,"x","y"])", "invalid length 8, expected 7 elements in sequence"},
      {R"({"type":"splitBlock","handle":null,"offsetUtf16":1})", "invalid type: null, expected a string"},
      {R"({"type":"splitBlock","handle":"h","offsetutf16":1})", "missing field `offsetUtf16`"},
      {R"({"type":"splitBlock"})", "missing field `handle`"},
      {R"({"type":"splitBlock","handle":"h","offsetUtf16":"3"})", "invalid type: string \"3\", expected u32"},
      {R"({"type":"mergeBlocks","firstHandle":"a","secondHandle":"b"})", "ok"},
      {R"({"type":"replaceAllPlainText","expectedStateVectorB64":"s","expectedRevisionB64":"r","rootHandle":"x",)"
       R"("expectedRootHandles":[],"replacement":"all"})",
       "ok"},
      {R"({"type":"replaceAllPlainText","expectedStateVectorB64":"s","expectedRevisionB64":"r","rootHandle":"x",)"
       R"("expectedRootHandles":[1],"replacement":"all"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"type":"replaceRange","firstHandle":"a","firstOffsetUtf16":0,"lastHandle":"b","lastOffsetUtf16":1,)"
       R"("replacement":"","expectedBlocks":[]})",
       "ok"},
      {R"({"type":"formatHandleRange","expectedStateVectorB64":"s","expectedRevisionB64":"r","firstHandle":"a",)"
       R"("firstOffsetUtf16":0,"lastHandle":"b","lastOffsetUtf16":1,"mark":{"type":"italic"},"active":1})",
       "invalid type: integer `1`, expected a boolean"}
  });
  run_table<BodyRichEdit>(filled({
      {R"({"type":"insertHardBreak","expectedStateVectorB64":"s","expectedRevisionB64":"r","target":$TG,)"
       R"("selectedHandle":"t","selectedPath":[],"offsetUtf16":0,"lengthUtf16":0})",
       "ok"},
      {R"({"type":"insertHardBreak","expectedStateVectorB64":"s","expectedRevisionB64":"r","target":$TG,)"
       R"("selectedHandle":"t","selectedPath":[0,-1],"offsetUtf16":0,"lengthUtf16":0})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type":"insertHardBreak","expectedStateVectorB64":"s","expectedRevisionB64":"r","target":{},)"
       R"("selectedHandle":"t","selectedPath":[],"offsetUtf16":0,"lengthUtf16":0})",
       "missing field `handle`"},
  }));
}

TEST(RichEditCommand, TextCommandValues) {
  auto edit = must_read<BodyRichEdit>(
      R"({"type":"replaceText","handle":"h","startUtf16":1,"lengthUtf16":2,"replacement":"ab","marks":[]})");
  const auto& rt = std::get<rich_edit::ReplaceText>(edit);
  EXPECT_EQ(rt.handle, "h");
  EXPECT_EQ(rt.startUtf16, 1u);
  ASSERT_TRUE(rt.marks.has_value());  // an empty list stays distinct from none
  EXPECT_TRUE(rt.marks->empty());
  EXPECT_FALSE(rt.coalescingHistoryToken.has_value());

  auto nulls = std::get<rich_edit::ReplaceText>(must_read<BodyRichEdit>(
      R"({"type":"replaceText","handle":"h","startUtf16":1,"lengthUtf16":2,"replacement":"ab","marks":null,)"
      R"("coalescingHistoryToken":""})"));
  EXPECT_FALSE(nulls.marks.has_value());
  EXPECT_EQ(nulls.coalescingHistoryToken, std::optional<std::string>(""));

  auto level = [](const std::string& text) { return std::get<rich_edit::SetBlockType>(must_read<BodyRichEdit>(text)); };
  EXPECT_FALSE(level(R"({"type":"setBlockType","handle":"h","kind":"heading"})").level.has_value());
  EXPECT_FALSE(level(R"({"type":"setBlockType","handle":"h","kind":"heading","level":null})").level.has_value());
  EXPECT_EQ(level(R"({"type":"setBlockType","handle":"h","kind":"heading","level":9})").level, 9u);
  EXPECT_EQ(level(R"(["setBlockType","h",{"codeBlock":null},0])").kind, BodyBlockKind::kCodeBlock);
}

TEST(RichEditCommand, BlockKinds) {
  run_table<BodyRichEdit>({
      {R"({"type":"setBlockType","handle":"h","kind":"bulletList"})", "ok"},
      {R"({"type":"setBlockType","handle":"h","kind":"BulletList"})",
       "unknown variant `BulletList`, expected one of `paragraph`, `heading`, `codeBlock`, `bulletList`, "
       "`orderedList`, `blockquote`"},
      {R"({"type":"setBlockType","handle":"h","kind":{"heading":null}})", "ok"},
      {R"({"type":"setBlockType","handle":"h","kind":{"heading":{}}})", "ok"},
      {R"({"type":"setBlockType","handle":"h","kind":{"heading":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"type":"setBlockType","handle":"h","kind":{}})", "invalid value: map, expected map with a single key"},
      {R"({"type":"setBlockType","handle":"h","kind":null})", "invalid type: null, expected string or map"},
      {R"({"type":"setBlockType","handle":"h","kind":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"type":"setBlockType","handle":"h","kind":"heading","level":null,"level":2})",
       "duplicate field `level`", "", "ok"},
  });
}

TEST(RichEditCommand, MarkCommands) {
  run_table<BodyRichEdit>({
      {R"({"type":"setMark","handle":"h","startUtf16":0,"lengthUtf16":0,"mark":{"type":"bold","href":"x"},"active":true})",
       "ok"},
      {R"({"type":"setMark","handle":"h","startUtf16":0,"lengthUtf16":1,"mark":{"type":"bold"}})",
       "missing field `active`"},
      {R"({"type":"setMark","handle":"h","startUtf16":0,"lengthUtf16":1,"mark":["bold",1],"active":true})",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":"setMark","handle":"h","startUtf16":0,"lengthUtf16":1,"mark":{"type":3},"active":true})", "ok"},
      {R"({"type":"setMarks","ranges":[],"mark":{"type":"code"},"active":false})", "ok"},
      {R"({"type":"setMarks","ranges":[["h",0,3]],"mark":{"type":"code"},"active":false})", "ok"},
      {R"({"type":"setMarks","ranges":[["h",0,3,4]],"mark":{"type":"code"},"active":false})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"type":"setMarks","ranges":[null],"mark":{"type":"code"},"active":false})",
       "invalid type: null, expected struct BodyRichEditRange"},
      {R"({"type":"setMarkPlan","blocks":[{"handle":"h","expectedText":"abc","spans":[[0,1,true],)"
       R"({"startUtf16":1,"lengthUtf16":1,"active":false,"markOverride":{"type":"link","href":"u"}}]}],)"
       R"("mark":{"type":"link","href":"v"}})",
       "ok"},
      {R"({"type":"restoreMarkHistory","token":"t","threadId":"x"})", "ok"},
      {R"({"type":"setNodeAttributes","changes":[]})", "ok"},
      {R"({"type":"setNodeAttributes","changes":{}})", "invalid type: map, expected a sequence"},
  });
}

TEST(RichEditCommand, SubtreeCommands) {
  run_table<BodyRichEdit>(filled({
      {R"({"type":"insertSubtrees","destination":$IG,"subtrees":[]})", "ok"},
      {R"({"type":"insertSubtrees","destination":$IG,"subtrees":[$SNAP]})", "ok"},
      {R"({"type":"moveSubtrees","targets":[],"destination":$IG,"selection":[1]})", "ok"},
      {R"(["moveSubtrees",[$TG]])",
       "invalid length 1, expected struct variant BodyRichEdit::MoveSubtrees with 2 elements"},
      {R"(["insertSubtrees",$IG,[],[]])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"deleteSubtrees","targets":[]})", "ok"},
      {R"({"type":"deleteSubtrees","targets":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"replaceRangeWithSubtrees","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("selection":{"mode":"caret","handle":"b","offsetUtf16":0,"expectedBlock":$RG},"targets":[],"subtrees":[]})",
       "ok"},
      {R"({"type":"replaceRangeWithSubtrees","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("selection":{"mode":"node"},"targets":[],"subtrees":[],"externalOwnerClones":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"replaceRangeWithSubtrees","expectedStateVectorB64":null,"expectedRevisionB64":"r",)"
       R"("selection":{"mode":"node"},"targets":[],"subtrees":[]})",
       "invalid type: null, expected a string"},
      {R"(["replaceRangeWithSubtrees","s","r",{"mode":"node"},[],[]])", "ok"},
      {R"(["replaceRangeWithSubtrees","s","r",{"mode":"node"},[]])",
       "invalid length 4, expected struct variant BodyRichEdit::ReplaceRangeWithSubtrees with 6 elements"},
      {R"(["replaceRangeWithSubtrees","s","r",{"mode":"node"},[],[],[],1])",
       "invalid length 7, expected 6 elements in sequence"},
      {R"({"type":"replaceRangeWithSubtreesRemapped","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("selection":["node"],"targets":[],"subtrees":[],"semanticSelection":$REMAP})",
       "ok"},
      {R"({"type":"replaceRangeWithSubtreesRangeRemapped","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("selection":["node",[]],"targets":[],"subtrees":[],"semanticSelection":{"start":$REMAP,"end":$REMAP}})",
       "ok"},
      {R"(["replaceRangeWithSubtreesRangeRemapped","s","r",["node"],[],[],[$REMAP,$REMAP]])", "ok"},
      {R"({"type":"replaceRangeWithSubtreesRangeRemapped","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("selection":["node"],"targets":[],"subtrees":[]})",
       "missing field `semanticSelection`"},
      {R"({"type":"replaceRangeWithSubtreesRangeRemapped","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("selection":["node"],"targets":[],"subtrees":[],"semanticSelection":{"start":$REMAP,"end":$REMAP},)"
       R"("externalOwnerClones":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"duplicateSubtrees","targets":[],"destination":$IG,)"
       R"("policy":{"externalClones":"reject","references":"preserveAliases"}})",
       "ok"},
      {R"({"type":"duplicateSubtrees","expectedStateVectorB64":null,"expectedStateVectorB64":"s","targets":[],)"
       R"("destination":$IG,"policy":["reject","preserveAliases"]})",
       "duplicate field `expectedStateVectorB64`", "", "ok"},
      {R"(["duplicateSubtrees"])",
       "invalid length 3, expected struct variant BodyRichEdit::DuplicateSubtrees with 6 elements"},
      {R"(["duplicateSubtrees",null,null,[],[],$IG])",
       "invalid length 5, expected struct variant BodyRichEdit::DuplicateSubtrees with 6 elements"},
      {R"(["duplicateSubtrees",null,null,[],[],$IG,["cloneOwned","preserveAliases"]])", "ok"},
      {R"({"type":"transformSubtrees","transforms":[{"target":$TG,"replacement":$SNAP}]})", "ok"},
      {R"({"type":"transformSubtrees","transforms":[{"target":$TG,"replacement":$SNAP,"note":1}]})",
       "unknown field `note`, expected `target` or `replacement`"},
      {R"({"type":"moveSubtreeIntoColumnLayout","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("source":$TG,"target":$TG,"side":"left","mode":"appendColumn","sourceParent":$PG,"targetParent":$PG})",
       "ok"},
      {R"({"type":"moveSubtreeIntoColumnLayout","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("source":$TG,"target":$TG,"side":"up","mode":"appendColumn","sourceParent":$PG,"targetParent":$PG})",
       "unknown variant `up`, expected `left` or `right`"},
      {R"({"type":"moveSubtreeIntoColumnLayout","expectedStateVectorB64":"s","expectedRevisionB64":"r",)"
       R"("source":$TG,"target":$TG,"side":"left","mode":"wrapTarget","sourceParent":$PG})",
       "missing field `targetParent`"},
  }));
}

TEST(RichEditCommand, SubtreeCommandValues) {
  auto dup = std::get<rich_edit::DuplicateSubtrees>(must_read<BodyRichEdit>(testing::body_fill(
      R"(["duplicateSubtrees",null,null,[],[],$IG,["cloneOwned",{"preserveAliases":null}]])")));
  EXPECT_FALSE(dup.expectedStateVectorB64.has_value());
  EXPECT_EQ(dup.policy.externalClones, BodyStructuralDuplicateExternalPolicy::kCloneOwned);
  EXPECT_EQ(dup.destination.expectedBeforeHandle, std::optional<std::string>("a"));
  EXPECT_FALSE(dup.destination.expectedAfterHandle.has_value());

  auto ranged = std::get<rich_edit::ReplaceRangeWithSubtreesRangeRemapped>(must_read<BodyRichEdit>(
      testing::body_fill(R"(["replaceRangeWithSubtreesRangeRemapped","s","r",{"mode":1,"firstHandle":"a",)"
                         R"("firstOffsetUtf16":0,"lastHandle":"b","lastOffsetUtf16":2,"expectedBlocks":[$RG]},)"
                         R"([],[],[$REMAP,$REMAP]])")));
  const auto& range = std::get<replace_selection::Range>(ranged.selection);
  EXPECT_EQ(range.lastOffsetUtf16, 2u);
  ASSERT_EQ(range.expectedBlocks.size(), 1u);
  EXPECT_EQ(range.expectedBlocks[0].expectedScopeIndex, 0u);
  EXPECT_TRUE(ranged.externalOwnerClones.empty());
}

TEST(ReplaceSelection, TagAndVariantRules) {
  const std::string range_keys =
      "one of `firstHandle`, `firstOffsetUtf16`, `lastHandle`, `lastOffsetUtf16`, `expectedBlocks`";
  run_table<BodyReplaceRangeWithSubtreesSelection>(filled({
      {R"({"mode":"node"})", "ok"},
      {R"(["node"])", "ok"},
      {R"(["node",[]])", "ok"},
      {R"(["node",[],[]])", "invalid length 2, expected 1 element in sequence"},
      {R"({"mode":"node","extra":1})", "unknown field `extra`, expected `expectedBlocks`"},
      {R"({"mode":1,"firstHandle":"a","firstOffsetUtf16":0,"lastHandle":"b","lastOffsetUtf16":1,"expectedBlocks":[]})",
       "invalid type: integer `1`, expected variant identifier", "ok",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"mode":"range","firstHandle":"a","firstOffsetUtf16":0,"lastHandle":"b","lastOffsetUtf16":1,)"
       R"("expectedBlocks":[],"note":"x"})",
       "unknown field `note`, expected " + range_keys},
      {R"({"firstHandle":"a"})", "missing field `mode`"},
      {R"({"Mode":"node"})", "missing field `mode`"},
      {"[]", "missing field `mode`"},
      {R"({"mode":"Range"})", "unknown variant `Range`, expected one of `caret`, `range`, `node`"},
      {R"({"mode":"x","firstHandle":5})", "unknown variant `x`, expected one of `caret`, `range`, `node`"},
      {R"({"mode":"node","mode":"node"})", "duplicate field `mode`", "", "ok"},
      {R"({"mode":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"(["range","a",0,"b",1])",
       "invalid length 4, expected struct variant BodyReplaceRangeWithSubtreesSelection::Range with 5 elements"},
      {R"("node")",
       "invalid type: string \"node\", expected internally tagged enum BodyReplaceRangeWithSubtreesSelection"},
      {R"({"mode":"caret","handle":"b","offsetUtf16":0,"expectedBlock":$RG,"comment":1})",
       "unknown field `comment`, expected one of `handle`, `offsetUtf16`, `expectedBlock`"},
      {R"(["caret","b",0])",
       "invalid length 2, expected struct variant BodyReplaceRangeWithSubtreesSelection::Caret with 3 elements"},
      {R"({"mode":"caret","handle":"b","offsetUtf16":0})", "missing field `expectedBlock`"},
  }));
}

TEST(TableTopology, CommandAndActions) {
  const std::string head =
      R"({"type":"tableTopology","expectedStateVectorB64":"s","expectedRevisionB64":"r","table":$TG,"action":)";
  auto with = [&](const std::string& action) { return head + action + "}"; };
  run_table<BodyRichEdit>(filled({
      {with(R"({"type":"insertRow","index":0})"), "ok"},
      {with(R"({"type":"deleteColumn","index":4294967295})"), "ok"},
      {with(R"({"type":"insertRow","index":0,"count":1})"), "unknown field `count`, expected `index`"},
      {with(R"({"count":1,"type":"insertRow","index":0})"), "unknown field `count`, expected `index`"},
      {with(R"({"type":"deleteRow","index":1,"index":1})"), "duplicate field `index`", "", "ok"},
      {with(R"({"type":"insertColumn"})"), "missing field `index`"},
      {with(R"({"type":"deleteRow","index":-1})"), "invalid value: integer `-1`, expected u32"},
      {with(R"({"type":"deleteRow","index":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {with(R"({"type":"deleteRow","index":1.5})"), "invalid type: floating point `1.5`, expected u32"},
      {with(R"(["deleteColumn",2])"), "ok"},
      {with(R"(["deleteColumn",2,3])"), "invalid length 2, expected 1 element in sequence"},
      {with(R"(["insertRow"])"),
       "invalid length 0, expected struct variant BodyTableTopologyAction::InsertRow with 1 element"},
      {with(R"({"type":"toggleHeaderRow","index":3})"), "ok"},
      {with(R"(["toggleHeaderRow",1])"), "invalid length 1, expected 0 elements in sequence"},
      {with(R"({"type":4})"), "ok"},
      {with(R"({"type":6})"), "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {with(R"("insertRow")"),
       "invalid type: string \"insertRow\", expected internally tagged enum BodyTableTopologyAction"},
      {with(R"({"type":"addRow"})"),
       "unknown variant `addRow`, expected one of `insertRow`, `deleteRow`, `insertColumn`, `deleteColumn`, "
       "`toggleHeaderRow`, `toggleHeaderColumn`"},
      {R"({"type":"tableTopology","expectedStateVectorB64":"s","expectedRevisionB64":"r","table":$TG})",
       "missing field `action`"},
  }));
  auto cmd = std::get<rich_edit::TableTopology>(must_read<BodyRichEdit>(testing::body_fill(with(R"({"type":4})"))));
  EXPECT_TRUE(std::holds_alternative<table_action::ToggleHeaderRow>(cmd.action));
}

TEST(CommentCommands, CreateThreadAndHistory) {
  const std::string create =
      R"({"type":"createCommentThread","ranges":[],"threadId":"t","commentId":"c","authorPub":"a","body":"b",)";
  run_table<BodyRichEdit>({
      {create + R"("anchorText":"x","createdAtMs":9223372036854775807,"extra":{}})", "ok"},
      {create + R"("createdAtMs":1})", "missing field `anchorText`"},
      {create + R"("anchorText":"x","createdAtMs":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {create + R"("anchorText":"x","createdAtMs":-1})", "ok"},
      {create + R"("anchorText":"x","createdAtMs":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"(["createCommentThread",[],"t","c","a","b","x",1,2])", "invalid length 8, expected 7 elements in sequence"},
      {R"({"type":"createCommentThreadRelative","token":"k","threadId":"t","commentId":"c","authorPub":"a",)"
       R"("body":"b","createdAtMs":0})",
       "ok"},
      {R"({"type":"createCommentThreadRelative","token":"k","commentId":"c","authorPub":"a","createdAtMs":0})",
       "missing field `threadId`"},
      {R"({"type":"createCommentThreadRelative","token":"k","threadId":"t","commentId":"c","authorPub":"a",)"
       R"("body":"b","createdAtMs":"1"})",
       "invalid type: string \"1\", expected i64"},
      {R"({"type":"restoreStructuralHistory","token":""})", "ok"},
      {R"({"type":"restoreCommentHistory","token":"t","threadId":"x"})", "ok"},
      {R"(["restoreCommentHistory","t","u"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["restoreCommentHistory"])",
       "invalid length 0, expected struct variant BodyRichEdit::RestoreCommentHistory with 1 element"},
  });
}

TEST(CommentAction, ReadFromRequestText) {
  const std::string reply_keys = "one of `commentId`, `authorPub`, `body`, `createdAt`";
  run_table<BodyCommentAction>({
      {R"({"type":"reply","commentId":"c","authorPub":"a","body":"b","createdAt":1})", "ok"},
      {R"({"type":"reply","commentId":"c","authorPub":"a","body":"b","createdAtMs":1})",
       "unknown field `createdAtMs`, expected " + reply_keys},
      {R"(["reply","c","a","b",1])", "ok"},
      {R"(["reply","c","a","b"])",
       "invalid length 3, expected struct variant BodyCommentAction::Reply with 4 elements"},
      {R"({"type":"resolve","resolvedAt":5,"note":1})", "unknown field `note`, expected `resolvedAt`"},
      {R"({"note":1,"type":"resolve","resolvedAt":5})", "unknown field `note`, expected `resolvedAt`"},
      {R"({"type":"resolve","resolvedAt":null})", "invalid type: null, expected i64"},
      {R"({"type":"reopen","anything":[1,2]})", "ok"},
      {R"({"type":"deleteOwn","commentId":"c","actorPub":"p"})", "ok"},
      {R"({"type":"deleteOwn","commentId":"c","actorPub":"p","reason":"x"})",
       "unknown field `reason`, expected `commentId` or `actorPub`"},
      {R"({"type":"deleteOwn","actorPub":"p"})", "missing field `commentId`"},
      {R"(["deleteOwn","c"])",
       "invalid length 1, expected struct variant BodyCommentAction::DeleteOwn with 2 elements"},
      // A comment action read from request text never takes an index as tag.
      {R"({"type":0,"commentId":"c","authorPub":"a","body":"b","createdAt":1})",
       "invalid type: integer `0`, expected variant identifier", "ok",
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"type":"edit"})", "unknown variant `edit`, expected one of `reply`, `resolve`, `reopen`, `deleteOwn`"},
  });
}

TEST(RichEditCommand, ReadRichEditRefusesOversizedText) {
  std::string huge(kMaxBodyJsonBytes + 1, ' ');
  auto r = read_rich_edit(huge);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), kRichEditTooLarge);
  auto ok = read_rich_edit(R"({"type":"splitBlock","handle":"h","offsetUtf16":1})");
  EXPECT_TRUE(ok.has_value());
}

}  // namespace
}  // namespace morva::codecs::body
