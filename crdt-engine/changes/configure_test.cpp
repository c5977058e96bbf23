#include "sevo/changes/configure.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

TEST(Configure, CopiesShareEveryCell) {
  Configure a;
  Configure b = a;
  EXPECT_FALSE(b.record_timestamp->load());
  EXPECT_EQ(b.merge_interval_in_s->load(), 1000);
  a.record_timestamp->store(true);
  a.merge_interval_in_s->store(5);
  EXPECT_TRUE(b.record_timestamp->load());
  EXPECT_EQ(b.merge_interval_in_s->load(), 5);
}

TEST(EventHint, InsertTextMergesOnlyWithEqualStyles) {
  EventHint a{EventHint::InsertText{3, 2, 2, {}}};
  EventHint b{EventHint::InsertText{5, 2, 3, {}}};
  ASSERT_TRUE(a.can_merge(b));
  a.merge_right(b);
  const auto& t = std::get<EventHint::InsertText>(a.v);
  EXPECT_EQ(t.event_len, 4u);
  EXPECT_EQ(t.unicode_len, 5u);
  EventHint styled{EventHint::InsertText{7, 1, 1, {{"bold", SevoValue(true)}}}};
  EXPECT_FALSE(a.can_merge(styled));
  EXPECT_FALSE(a.can_merge(EventHint{EventHint::InsertList{1, 7}}));
  EventHint del{EventHint::DeleteText{DeleteSpan{5, 1}, 1}};
  ASSERT_TRUE(del.can_merge(EventHint{EventHint::DeleteText{DeleteSpan{4, 1}, 2}}));
  del.merge_right(EventHint{EventHint::DeleteText{DeleteSpan{4, 1}, 2}});
  EXPECT_EQ(std::get<EventHint::DeleteText>(del.v).span.signed_len, -2);
  EXPECT_EQ(std::get<EventHint::DeleteText>(del.v).unicode_len, 3u);
}

TEST(DeltaText, TakeSplitsAtACharacterBoundary) {
  std::string s = "abcdef";
  EXPECT_EQ(text_take(s, 3), "abc");
  EXPECT_EQ(s, "def");
  text_value_extend(s, "g");
  EXPECT_EQ(s, "defg");
  std::string e = "\xC3\xA9";
  EXPECT_DEATH(text_take(e, 1), "character boundary");
}

TEST(EngineTexts, FixedWords) {
  EXPECT_EQ(to_string(EventTriggerKind::kCheckout), "checkout");
  EXPECT_EQ(to_string(EncodedBlobMode::kOutdatedSnapshot), "outdated-snapshot");
  EXPECT_EQ(to_string(CompressionType::kLz4), "LZ4");
}

}  // namespace
}  // namespace sevo
