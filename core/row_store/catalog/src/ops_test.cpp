#include "morva/note_catalog/ops.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/note_fixture.h"

namespace morva::row_store::note_catalog {
namespace {

using testing::actor_hex;
using testing::full_note;

std::string error_of(const NoteOp& op) {
  auto r = validate_op(op);
  return r ? std::string("ok") : r.error().text();
}

TEST(NoteOpValidation, RejectsEachRuleWithItsText) {
  const std::string schema = "invalid row-store schema: ";
  struct Case {
    const char* name;
    std::function<void(NoteOp&)> edit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"valid", [](NoteOp&) {}, "ok"},
      {"version 2 wins over other faults",
       [](NoteOp& op) {
         op.version = 2;
         op.opId = "";
         op.fields.clear();
       },
       schema + "unsupported note operation version"},
      {"op id of 512 bytes", [](NoteOp& op) { op.opId = std::string(512, 'x'); }, "ok"},
      {"op id of 513 bytes", [](NoteOp& op) { op.opId = std::string(513, 'x'); },
       schema + "operation id is empty or exceeds its bound"},
      {"blank op id", [](NoteOp& op) { op.opId = "   "; }, schema + "operation id is empty or exceeds its bound"},
      {"op id with spaces around", [](NoteOp& op) { op.opId = " a "; }, "ok"},
      {"blank notebook", [](NoteOp& op) { op.notebookId = "\u3000"; },
       schema + "notebook id is empty or exceeds its bound"},
      {"empty note", [](NoteOp& op) { op.noteId = ""; }, schema + "note id is empty or exceeds its bound"},
      {"no fields", [](NoteOp& op) { op.fields.clear(); }, schema + "note operation clock or field count is invalid"},
      {"33 fields",
       [](NoteOp& op) {
         while (op.fields.size() < 33) op.fields.push_back(op.fields.front());
       },
       schema + "note operation clock or field count is invalid"},
      {"negative wall", [](NoteOp& op) { op.hlcWall = -1; }, schema + "note operation clock or field count is invalid"},
      {"negative counter", [](NoteOp& op) { op.hlcCounter = -1; },
       schema + "note operation clock or field count is invalid"},
      {"63 digits", [](NoteOp& op) { op.actorPub = std::string(63, 'a'); },
       schema + "note actor must be a 32-byte hex public key"},
      {"65 digits", [](NoteOp& op) { op.actorPub = std::string(65, 'a'); },
       schema + "note actor must be a 32-byte hex public key"},
      {"non-hex digit", [](NoteOp& op) { op.actorPub = std::string(63, 'a') + "g"; },
       schema + "note actor must be a 32-byte hex public key"},
      {"upper-case digits", [](NoteOp& op) { op.actorPub = std::string(64, 'A'); }, "ok"},
      {"capitalised field", [](NoteOp& op) { op.fields[1].fieldId = "Title"; }, schema + "unsupported note field Title"},
      {"tombstoned title", [](NoteOp& op) { op.fields[1].tombstone = true; },
       schema + "required note field cannot be tombstoned"},
      {"tombstoned optional fields",
       [](NoteOp& op) {
         for (const char* f : {"parent_id", "icon", "cover", "body_revision"}) {
           op.fields.push_back({f, NoteValue::null(), true});
         }
       },
       "ok"},
      {"sort key of 1024 bytes", [](NoteOp& op) { op.fields[2].value = NoteValue::of_text(std::string(1024, 'k')); },
       "ok"},
      {"sort key of 1025 bytes", [](NoteOp& op) { op.fields[2].value = NoteValue::of_text(std::string(1025, 'k')); },
       schema + "note sort key must be text at most 1024 bytes"},
      {"integer sort key", [](NoteOp& op) { op.fields[2].value = NoteValue::of_integer(3); },
       schema + "note sort key must be text at most 1024 bytes"},
      {"oversized value", [](NoteOp& op) { op.fields[1].value = NoteValue::of_text(std::string(1048576, 't')); },
       schema + "note field value exceeds its bound"},
      {"oversized tombstone value",
       [](NoteOp& op) { op.fields.push_back({"icon", NoteValue::of_text(std::string(1048576, 't')), true}); },
       schema + "note field value exceeds its bound"},
      {"duplicate field", [](NoteOp& op) { op.fields.push_back(op.fields[1]); },
       schema + "note operation contains a duplicate field"},
      {"unknown field before duplicate",
       [](NoteOp& op) {
         op.fields.insert(op.fields.begin(), {"colour", NoteValue::null(), false});
         op.fields.push_back(op.fields[2]);
       },
       schema + "unsupported note field colour"},
  };
  for (const auto& c : cases) {
    NoteOp op = full_note("n1");
    c.edit(op);
    EXPECT_EQ(error_of(op), c.expected) << c.name;
  }
}

TEST(NoteStamp, OrdersByWallCounterThenActorBytes) {
  const support::Bytes a{0x01, 0x02}, b{0x01, 0x03}, prefix{0x01}, high{0xff};
  EXPECT_TRUE(compare_stamp({1, 9, high}, {2, 0, a}) < 0);
  EXPECT_TRUE(compare_stamp({1, 1, high}, {1, 2, a}) < 0);
  EXPECT_TRUE(compare_stamp({1, 1, a}, {1, 1, b}) < 0);
  EXPECT_TRUE(compare_stamp({1, 1, prefix}, {1, 1, a}) < 0);
  EXPECT_TRUE(compare_stamp({1, 1, a}, {1, 1, high}) < 0) << "actor bytes compare unsigned";
  EXPECT_TRUE(compare_stamp({1, 1, a}, {1, 1, a}) == 0);
}

TEST(NoteIdVerdicts, ParentIdAndOptionalIdentifier) {
  struct Case {
    std::optional<std::string> value;
    bool parent_ok;
    bool identifier_ok;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true, true},       {std::string(512, 'a'), true, true}, {std::string(513, 'a'), false, false},
      {"   ", false, false},            {"", false, false},                  {" a ", true, false},
      {"nb:1_x-Y", true, true},         {"a.b", true, false},                {"caf\u00e9", true, false},
  };
  for (const auto& c : cases) {
    const auto view = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    EXPECT_EQ(is_valid_parent_id(view), c.parent_ok) << c.value.value_or("<absent>");
    EXPECT_EQ(is_valid_optional_identifier(view), c.identifier_ok) << c.value.value_or("<absent>");
  }
}

TEST(NoteActor, DecodesEitherCase) {
  auto lower = decode_actor(actor_hex('f'));
  auto upper = decode_actor(std::string(64, 'F'));
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(*lower, *upper);
  EXPECT_EQ((*lower)[0], 0xff);
}

}  // namespace
}  // namespace morva::row_store::note_catalog
