#include "morva/codecs/sync/note_records.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

TEST(NoteValueCodec, WritesEachKindInItsOneForm) {
  const std::pair<NoteValue, std::string_view> cases[] = {
      {NoteValue::null(), R"({"kind":"null"})"},
      {NoteValue::of_text("Inbox"), R"({"kind":"text","value":"Inbox"})"},
      {NoteValue::of_text("q\"\\\x1b\xC3\xA4"), "{\"kind\":\"text\",\"value\":\"q\\\"\\\\\\u001b\xC3\xA4\"}"},
      {NoteValue::of_integer(-3), R"({"kind":"integer","value":-3})"},
      {NoteValue::of_integer(INT64_MIN), R"({"kind":"integer","value":-9223372036854775808})"},
      {NoteValue::of_boolean(false), R"({"kind":"boolean","value":false})"},
      {NoteValue::of_bytes({0, 255}), R"({"kind":"bytes","value":[0,255]})"},
      {NoteValue::of_bytes({}), R"({"kind":"bytes","value":[]})"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(to_json(value), text);
    EXPECT_EQ(read_ok<NoteValue>(text), value) << text;
  }
}

TEST(NoteValueCodec, ReadsKeysInEitherOrderAndTheArrayForm) {
  const std::pair<std::string_view, NoteValue> cases[] = {
      {R"({"kind":"null","value":null})", NoteValue::null()},
      {R"({"value":null,"kind":"null"})", NoteValue::null()},
      {R"({"value":5,"kind":"integer","note":"x"})", NoteValue::of_integer(5)},
      {R"({"value":"a","kind":"text"})", NoteValue::of_text("a")},
      {R"({"kind":{"integer":null},"value":7})", NoteValue::of_integer(7)},
      {R"({"kind":"integer","value":-9223372036854775808})", NoteValue::of_integer(INT64_MIN)},
      {R"(["text","a"])", NoteValue::of_text("a")},
      {R"(["null",null])", NoteValue::null()},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(read_ok<NoteValue>(text), value) << text;
}

TEST(NoteValueCodec, RefusesMalformedValues) {
  const ErrorCase cases[] = {
      {R"({"kind":"null","value":0})", "invalid type: integer `0`, expected unit variant NoteValue::Null"},
      {R"({"kind":"text"})", "missing field `value`"},
      {R"({"value":"a"})", "missing field `kind`"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"integer","kind":"integer","value":1})", "duplicate field `kind`"},
      {R"({"kind":"integer","value":1,"value":1})", "duplicate field `value`"},
      {R"({"value":1,"value":1,"kind":"integer"})", "duplicate field `value`"},
      {R"({"kind":"integer","value":1,"kind":"text"})", "duplicate field `kind`"},
      {R"({"kind":"Text","value":"a"})",
       "unknown variant `Text`, expected one of `null`, `text`, `integer`, `boolean`, `bytes`"},
      {R"({"kind":"integer","value":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"value":1.0,"kind":"integer"})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"kind":"bytes","value":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"kind":"bytes","value":"AAE="})", "invalid type: string \"AAE=\", expected a sequence"},
      {R"({"kind":2,"value":7})", "expected value"},
      {R"(["null"])", "invalid length 1, expected adjacently tagged enum NoteValue"},
      {R"([])", "invalid length 0, expected adjacently tagged enum NoteValue"},
      {R"([2,7])", "invalid type: integer `2`, expected variant identifier"},
      {R"(["text","a",1])", "trailing characters"},
      {R"("text")", "invalid type: string \"text\", expected adjacently tagged enum NoteValue"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<NoteValue>(c.input), c.message) << c.input;
}

TEST(NoteValueCodec, KindFromAParsedValueFollowsTheValueTreeRules) {
  auto read_doc = [](std::string_view text) {
    auto doc = json::parse_document(text, kDialect);
    EXPECT_TRUE(doc);
    auto r = from_document<NoteValue>(*doc);
    return r ? std::string("<read>") : r.error().message();
  };
  EXPECT_EQ(read_doc(R"({"kind":2,"value":7})"), "invalid type: integer `2`, expected string or map");
  EXPECT_EQ(read_doc(R"({"kind":{},"value":7})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(read_doc(R"({"kind":{"text":null},"value":"a"})"), "<read>");
  EXPECT_EQ(read_doc(R"([2,7])"), "invalid type: integer `2`, expected variant identifier");
}

NoteOp sample_op() {
  return NoteOp{1, "op-1", "nb-1", "n-1", "actor", 1700000000000, 0,
                {{"archived", NoteValue::of_boolean(true), false}, {"title", NoteValue::of_text("T"), false}}};
}

constexpr std::string_view kSampleOp =
    R"({"version":1,"opId":"op-1","notebookId":"nb-1","noteId":"n-1","actorPub":"actor","hlcWall":1700000000000,)"
    R"("hlcCounter":0,"fields":[{"fieldId":"archived","value":{"kind":"boolean","value":true},"tombstone":false},)"
    R"({"fieldId":"title","value":{"kind":"text","value":"T"},"tombstone":false}]})";

TEST(NoteOpCodec, WritesGoldenTextAndReadsBothForms) {
  EXPECT_EQ(to_json(sample_op()), kSampleOp);
  EXPECT_EQ(read_ok<NoteOp>(kSampleOp), sample_op());
  EXPECT_EQ(read_ok<NoteOp>(R"([1,"op-1","nb-1","n-1","actor",1700000000000,0,)"
                            R"([["archived",["boolean",true],false],["title",{"value":"T","kind":"text"},false]]])"),
            sample_op());
  NoteOp empty = sample_op();
  empty.fields.clear();
  EXPECT_NE(to_json(empty).find(R"("fields":[])"), std::string::npos);
  auto doc = json::parse_document(R"({"noteOp":)" + std::string(kSampleOp) + "}", kDialect);
  ASSERT_TRUE(doc);
  auto from_member = from_document<NoteOp>((*doc)["noteOp"]);
  ASSERT_TRUE(from_member);
  EXPECT_EQ(*from_member, sample_op());
}

TEST(NoteOpCodec, RefusesMalformedOps) {
  const ErrorCase cases[] = {
      {R"({"opId":"o","notebookId":"b","noteId":"n","actorPub":"a","hlcWall":1,"hlcCounter":0})",
       "missing field `version`"},
      {R"({"version":1,"OpId":"o","opID":"o","notebookId":"b","noteId":"n","actorPub":"a","hlcWall":1,)"
       R"("hlcCounter":0,"fields":[]})",
       "missing field `opId`"},
      {R"({"version":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"hlcWall":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"hlcWall":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"([1,"o","b","n","a",1,0])", "invalid length 7, expected struct NoteOp with 8 elements"},
      {R"({"fields":[["f",{"kind":"null"}]]})", "invalid length 2, expected struct NoteFieldChange with 3 elements"},
      {R"({"fields":[1]})", "invalid type: integer `1`, expected struct NoteFieldChange"},
      {R"(true)", "invalid type: boolean `true`, expected struct NoteOp"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<NoteOp>(c.input), c.message) << c.input;
  auto lenient = read_ok<NoteOp>(
      R"({"version":2,"opId":"o","notebookId":"b","noteId":"n","actorPub":"a","hlcWall":-5,"hlcCounter":0,"fields":[]})");
  EXPECT_EQ(lenient.version, 2);
  EXPECT_EQ(lenient.hlcWall, -5);
}

TEST(NoteMoveCodec, AbsentParentIsWrittenAsNull) {
  const std::string without =
      R"({"version":1,"moveId":"m","noteId":"n","sourceNotebookId":"a","targetNotebookId":"b",)"
      R"("targetSortKey":"k","actorPub":"p","hlcWall":1,"hlcCounter":2,"expectedRevisionB64":"AA=="})";
  const std::string with_null =
      R"({"version":1,"moveId":"m","noteId":"n","sourceNotebookId":"a","targetNotebookId":"b",)"
      R"("targetParentId":null,"targetSortKey":"k","actorPub":"p","hlcWall":1,"hlcCounter":2})";
  auto a = read_ok<NoteMove>(without);
  auto b = read_ok<NoteMove>(with_null);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.targetParentId);
  EXPECT_EQ(to_json(a), with_null);
  EXPECT_EQ(read_ok<NoteMove>(R"([1,"m","n","a","b","parent","k","p",1,2])").targetParentId, "parent");
  EXPECT_EQ(error_of<NoteMove>(R"([1,"m","n","a","b","k","p",1,2])"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of<NoteMove>(R"([1,"m","n","a","b",null,"k","p",1])"),
            "invalid length 9, expected struct NoteMove with 10 elements");
  EXPECT_EQ(error_of<NoteMove>(R"({"version":1,"moveId":"m","noteId":"n","sourceNotebookId":"a",)"
                               R"("targetNotebookId":"b","actorPub":"p","hlcWall":1,"hlcCounter":2})"),
            "missing field `targetSortKey`");
}

TEST(NoteCatalogMutationCodec, PicksOpThenMoveAndHidesInnerErrors) {
  auto op = from_json<NoteCatalogMutation>(kSampleOp);
  ASSERT_TRUE(op);
  EXPECT_EQ(std::get<NoteOp>(*op), sample_op());
  EXPECT_EQ(to_json(*op), kSampleOp);

  // Every key of a move plus some of an op: a move.
  auto move = from_json<NoteCatalogMutation>(
      R"({"version":1,"moveId":"m","noteId":"n","sourceNotebookId":"a","targetNotebookId":"b",)"
      R"("targetSortKey":"k","actorPub":"p","hlcWall":1,"hlcCounter":2,"opId":"o","notebookId":"x"})");
  ASSERT_TRUE(move);
  EXPECT_EQ(std::get<NoteMove>(*move).moveId, "m");

  // Every key of both: an op.
  auto both = from_json<NoteCatalogMutation>(
      R"({"version":1,"moveId":"m","noteId":"n","sourceNotebookId":"a","targetNotebookId":"b",)"
      R"("targetSortKey":"k","actorPub":"p","hlcWall":1,"hlcCounter":2,"opId":"o","notebookId":"x","fields":[]})");
  ASSERT_TRUE(both);
  EXPECT_TRUE(std::holds_alternative<NoteOp>(*both));

  std::string bad_field(kSampleOp);
  bad_field.replace(bad_field.find(R"("value":true)"), 12, R"("value":"yes")");
  auto r = from_json<NoteCatalogMutation>(bad_field);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "data did not match any variant of untagged enum NoteCatalogMutation");
}

TEST(NoteCatalogMutationCodec, RoomPayloadMayNameValueKindsByPosition) {
  std::string payload(kSampleOp);
  const std::string_view tagged = R"({"kind":"boolean","value":true})";
  payload.replace(payload.find(tagged), tagged.size(), "[3,true]");
  auto r = from_json<NoteCatalogMutation>(payload);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(std::get<NoteOp>(*r), sample_op());
  // Outside a room payload the same form is refused.
  EXPECT_FALSE(from_json<NoteOp>(payload));
  payload.replace(payload.find("[3,true]"), 8, "[5,true]");
  EXPECT_FALSE(from_json<NoteCatalogMutation>(payload));
}

TEST(NoteBridgeDirectionCodec, ReadsNamesAndSingleKeyObjects) {
  EXPECT_EQ(read_ok<NoteBridgeDirection>(R"({"catalog_to_legacy":null})"), NoteBridgeDirection::kCatalogToLegacy);
  EXPECT_EQ(read_ok<NoteBridgeDirection>(R"("legacy_to_catalog")"), NoteBridgeDirection::kLegacyToCatalog);
  EXPECT_EQ(to_json(NoteBridgeDirection::kCatalogToLegacy), R"("catalog_to_legacy")");
  EXPECT_EQ(note_bridge_direction_name(NoteBridgeDirection::kLegacyToCatalog), "legacy_to_catalog");
  EXPECT_EQ(parse_note_bridge_direction("catalog_to_legacy"), NoteBridgeDirection::kCatalogToLegacy);
  EXPECT_FALSE(parse_note_bridge_direction("Catalog_to_legacy"));
  EXPECT_FALSE(parse_note_bridge_direction("\"catalog_to_legacy\""));
  EXPECT_EQ(error_of<NoteBridgeDirection>(R"("Legacy_To_Catalog")"),
            "unknown variant `Legacy_To_Catalog`, expected `legacy_to_catalog` or `catalog_to_legacy`");
  EXPECT_EQ(error_of<NoteBridgeDirection>("1"), "expected value");
}

TEST(NoteFieldChanges, BodyStateTestsNeedALiveTextWrite) {
  std::vector<NoteFieldChange> ready{{"title", NoteValue::of_text("ready"), false},
                                     {"body_state", NoteValue::of_text("ready"), false}};
  EXPECT_TRUE(writes_body_state(ready, "ready"));
  EXPECT_FALSE(writes_body_state(ready, "creating"));
  ready[1].tombstone = true;
  EXPECT_FALSE(writes_body_state(ready, "ready"));
  EXPECT_FALSE(writes_body_state({{"body_state", NoteValue::of_integer(1), false}}, "ready"));
}

TEST(NoteSnapshotRegisterCodec, ByteStringsAreIntegerArrays) {
  NoteSnapshotRegister tomb{"n", "title", std::nullopt, -1, 2, {1, 2, 255}, true};
  const std::string text =
      R"({"noteId":"n","fieldId":"title","value":null,"hlcWall":-1,"hlcCounter":2,"actorId":[1,2,255],"tombstone":true})";
  EXPECT_EQ(to_json(tomb), text);
  EXPECT_EQ(read_ok<NoteSnapshotRegister>(text), tomb);
  EXPECT_EQ(read_ok<NoteSnapshotRegister>(
                R"({"noteId":"n","fieldId":"title","hlcWall":-1,"hlcCounter":2,"actorId":[1,2,255],"tombstone":true})"),
            tomb);
  EXPECT_EQ(read_ok<NoteSnapshotRegister>(R"(["n","f",[],0,0,[],false])").value, support::Bytes{});
  EXPECT_EQ(read_ok<NoteSnapshotRegister>(R"(["n","f",null,0,0,[],false])").value, std::nullopt);
  const ErrorCase cases[] = {
      {R"({"actorId":"0a0b"})", "invalid type: string \"0a0b\", expected a sequence"},
      {R"({"actorId":[256]})", "invalid value: integer `256`, expected u8"},
      {R"(["n","f",0,0,[],false,1])", "invalid type: integer `0`, expected a sequence"},
      {R"(["n","f",null,0,0,[]])", "invalid length 6, expected struct NoteSnapshotRegister with 7 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<NoteSnapshotRegister>(c.input), c.message) << c.input;
}

TEST(NoteDerivedReferenceCodec, ReadsBothFormsAndKindObjects) {
  std::vector<NoteDerivedReference> refs{{NoteDerivedReferenceKind::kTask, "t1"},
                                         {NoteDerivedReferenceKind::kMention, "t1"}};
  EXPECT_EQ(to_json(refs), R"([{"kind":"task","targetId":"t1"},{"kind":"mention","targetId":"t1"}])");
  EXPECT_EQ(to_json(std::vector<SevoDerivedReference>{}), "[]");
  EXPECT_EQ(read_ok<std::vector<NoteDerivedReference>>(
                R"([{"kind":"task","targetId":"t1","label":"x"},{"kind":{"mention":null},"targetId":"t1"}])"),
            refs);
  EXPECT_EQ(read_ok<NoteDerivedReference>(R"(["task","t1"])"), refs[0]);
  const ErrorCase cases[] = {
      {R"({"kind":"Task","targetId":"x"})", "unknown variant `Task`, expected `task` or `mention`"},
      {R"({"kind":"link","targetId":"x"})", "unknown variant `link`, expected `task` or `mention`"},
      {R"({"kind":{"mention":1},"targetId":"x"})", "invalid type: integer `1`, expected unit"},
      {R"({"kind":{},"targetId":"x"})", "expected value"},
      {R"({"kind":"task"})", "missing field `targetId`"},
      {R"({})", "missing field `kind`"},
      {R"(["task"])", "invalid length 1, expected struct NoteDerivedReference with 2 elements"},
      {R"(3)", "invalid type: integer `3`, expected struct NoteDerivedReference"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<NoteDerivedReference>(c.input), c.message) << c.input;
}

TEST(NoteDerivedProjectionCodec, RevisionIsOptionalOtherMembersRequired) {
  auto p = read_ok<NoteDerivedProjection>(
      R"({"noteId":"n","notebookId":"b","bodyText":"hi","backlinks":["x"],"references":[]})");
  EXPECT_FALSE(p.bodyRevision);
  EXPECT_EQ(p, read_ok<NoteDerivedProjection>(R"({"noteId":"n","notebookId":"b","bodyText":"hi",)"
                                              R"("bodyRevision":null,"backlinks":["x"],"references":[]})"));
  EXPECT_EQ(error_of<NoteDerivedProjection>(R"({"noteId":"n","notebookId":"b","bodyText":"","references":[]})"),
            "missing field `backlinks`");
}

TEST(NoteCatalogReplies, WriteEveryKeyWithNullForAbsentValues) {
  EXPECT_EQ(to_json(NoteCatalogWindow{}), R"({"notes":[],"nextCursor":null,"generation":0})");
  NoteCatalogDto note{"n", "b", std::nullopt, "page", "", std::nullopt, std::nullopt, "", -5, 0, false, true,
                      "ready", std::nullopt, std::nullopt, UINT64_MAX};
  EXPECT_EQ(to_json(NoteCatalogWindow{{note}, "c1", 7}),
            R"({"notes":[{"id":"n","notebookId":"b","parentId":null,"kind":"page","title":"","icon":null,)"
            R"("cover":null,"sortKey":"","createdAt":-5,"updatedAt":0,"archived":false,"trashed":true,)"
            R"("bodyState":"ready","wordCount":null,"excerpt":null,"metadataGeneration":18446744073709551615}],)"
            R"("nextCursor":"c1","generation":7})");
  EXPECT_EQ(to_json(NoteApplyResult{true, {"a", "b"}, 3}),
            R"({"duplicate":true,"changedNoteIds":["a","b"],"generation":3})");
  EXPECT_EQ(to_json(NoteDerivedRebuildCheckpoint{"nb", std::nullopt, 0, false, false, 9}),
            R"({"notebookId":"nb","cursorNoteId":null,"processedCount":0,"complete":false,"cancelled":false,)"
            R"("generation":9})");
}

TEST(NoteWriters, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  auto text = to_json(NoteValue::of_text("a\xFF" "b\xC3"));
  EXPECT_EQ(text, "{\"kind\":\"text\",\"value\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}");
  EXPECT_EQ(read_ok<NoteValue>(text).text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace morva::codecs
