#include "sevo/handlers/debug_text.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

TEST(DebugText, PackedFieldsAreDecoded) {
  EXPECT_EQ(debug_text_style_info(6), R"(TextStyleInfo { data: "0b00000110", expand_before: true, expand_after: true })");
  EXPECT_EQ(debug_text_style_info(0),
            R"(TextStyleInfo { data: "0b00000000", expand_before: false, expand_after: false })");
  EXPECT_EQ(debug_text_style_info(4),
            R"(TextStyleInfo { data: "0b00000100", expand_before: false, expand_after: true })");

  using richtext::RichtextChunk;
  struct Case {
    RichtextChunk chunk;
    const char* text;
  };
  const Case chunks[] = {
      {RichtextChunk{0xFFFFFFFE, 7}, "RichtextChunk { value: StyleAnchor { id: 7, anchor_type: Start } }"},
      {RichtextChunk{0xFFFFFFFD, 2}, "RichtextChunk { value: StyleAnchor { id: 2, anchor_type: End } }"},
      {RichtextChunk{5, 9}, "RichtextChunk { value: Text(5..9) }"},
      {RichtextChunk{0xFFFFFFFF, 3}, "RichtextChunk { value: Unknown(3) }"},
      {RichtextChunk{0xFFFFFFFC, 0}, "RichtextChunk { value: MoveAnchor }"},
  };
  for (const Case& c : chunks) EXPECT_EQ(debug_text(c.chunk), c.text);
}

TEST(DebugText, SmallRecordsAndErrors) {
  EXPECT_EQ(debug_text(Frontiers()), "[]");
  EXPECT_EQ(debug_text(Frontiers(ID{1, 3})), "[3@1]");
  EXPECT_EQ(debug_text(richtext::Status{false, 2}), "Status { future: false, delete_times: 2 }");
  EXPECT_EQ(debug_text(richtext::RichtextCache{5, 7, 6, 9}),
            "PosCache { unicode_len: 5, bytes: 7, utf16_len: 6, entity_len: 9 }");
  EXPECT_EQ(debug_text(richtext::RopeCache{4, 1, 2}), "Cache { len: 4, changed_num: 1 }");
  EXPECT_EQ(debug_text(SubscriptionError::CannotEmitEventDueToRecursiveCall), "CannotEmitEventDueToRecursiveCall");

  richtext::Styles styles;
  EXPECT_EQ(debug_text(styles), "Styles { styles: {} }");
  styles.insert(std::make_shared<const richtext::StyleOp>(richtext::StyleOp{3, 1, 0, "bold", SevoValue(true), richtext::TextStyleInfoFlag{4}}));
  EXPECT_EQ(debug_text(styles),
            R"(Styles { styles: {"bold": [StyleOp { lamport: 3, peer: 1, cnt: 0, key: "bold", value: Bool(true), )"
            R"(info: TextStyleInfo { data: "0b00000100", expand_before: false, expand_after: true } }]} })");
}

// A stored block is shown by its changes once parsed; its bytes never are.
TEST(DebugText, BlocksShowTheirChangesButNeverTheirBytes) {
  SharedArena arena;
  Change change;
  change.id = ID{7, 0};
  change.ops.push_back(
      Op{0, arena.register_container(ContainerID::root("m", ContainerType::Map)), InnerContent{MapSet{"k", SevoValue(1)}}});
  const std::string change_text =
      "Change { id: 0@7, lamport: 0, deps: [], timestamp: 0, msg: None, ops: [Op { counter: 0, container: " +
      change.ops[0].container.to_string() + ", len: 1 }] }";
  EXPECT_EQ(debug_text(change), change_text);

  ChangesBlock block = ChangesBlock::new_block(change, 10);
  EXPECT_EQ(debug_text(block), "ChangesBlockContent::Changes([" + change_text + "])");
  SharedBytes bytes = block.to_bytes(arena);
  auto stored = ChangesBlock::from_bytes(bytes);
  ASSERT_TRUE(stored);
  EXPECT_EQ(debug_text(*stored), "ChangesBlockContent::Bytes");
  ASSERT_TRUE(stored->parse_changes(arena));
  EXPECT_EQ(debug_text(*stored), "ChangesBlockContent::Both([" + change_text + "])");

  PendingChanges pending;
  pending[7][0].push_back(change);
  EXPECT_EQ(debug_pending_changes(pending), "PendingChanges { changes: {7: {0: [" + change_text + "]}} }");
}

}  // namespace
}  // namespace sevo
