// Sealed history tokens: round trips, tamper and domain-swap refusals, and
// the claim lifecycle of capability ids.
#include "morva/crdt/history_tokens.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/encoding.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;

TEST(HistoryTokens, RoundTripAndFreshNonces) {
  const std::string json = R"({"version":1,"capabilityId":"x"})";
  auto a = seal_history_json(kStructuralHistoryDomain, json);
  auto b = seal_history_json(kStructuralHistoryDomain, json);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*open_history_json(kStructuralHistoryDomain, *a), json);
  EXPECT_EQ(support::base64_decode(*a)->size(), json.size() + 40);
  EXPECT_EQ(new_structural_capability_id().size(), 32u);
}

TEST(HistoryTokens, TamperAndDomainSwapTable) {
  // 47 decoded bytes: the text ends in padding.
  const std::string token = *seal_history_json(kStructuralHistoryDomain, R"({"a":1})");
  ASSERT_EQ(token.back(), '=');
  std::string unpadded = token;
  while (unpadded.back() == '=') unpadded.pop_back();
  std::string flipped = token;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  const std::string short39 = support::base64_encode(support::Bytes(39, 1));
  const std::string mark_token = *seal_mark_history_token(P3MarkHistoryPayload{1, "c", {}, {"h", 0}});
  struct Case {
    std::string_view domain;
    std::string token;
  };
  const Case cases[] = {
      {kCommentHistoryDomain, token},  // a structural token is no comment token
      {kStructuralHistoryDomain, unpadded},
      {kStructuralHistoryDomain, flipped},
      {kStructuralHistoryDomain, short39},
      {kStructuralHistoryDomain, ""},
      {kStructuralHistoryDomain, "not base64!"},
      {kStructuralHistoryDomain, mark_token},  // other key and domain
      {kMarkHistoryDomain, token},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_history_json(c.domain, c.token).error(), E::invalid_structural_history_token()) << c.token;
  }
  EXPECT_EQ(open_mark_history_token(token).error(), E::invalid_rich_edit("decode mark-history payload"));
}

TEST(HistoryTokens, SizeBounds) {
  std::string big(kMaxSealableJsonBytes - 1, 'x');
  auto sealed = seal_token_text(HistoryKey::kHistory, kCommentHistoryDomain, big);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(support::base64_decode(*sealed)->size(), kMaxTokenBytes);
  big.push_back('x');
  EXPECT_FALSE(seal_token_text(HistoryKey::kHistory, kCommentHistoryDomain, big));
  EXPECT_EQ(seal_history_json(kCommentHistoryDomain, big).error(), E::invalid_structural_history_token());
}

TEST(HistoryClaims, StructuralLifecycle) {
  const std::string id = new_structural_capability_id();
  {
    auto first = issue_structural_history_claim(id);
    ASSERT_TRUE(first);
    EXPECT_EQ(issue_structural_history_claim(id).error(), E::structural_history_token_consumed());
  }
  // Dropped unconsumed: the id is free again.
  auto again = issue_structural_history_claim(id);
  ASSERT_TRUE(again);
  ASSERT_TRUE(consume_structural_history_claim(*again));
  EXPECT_TRUE(again->consumed());
  EXPECT_EQ(consume_structural_history_claim(*again).error(), E::structural_history_token_consumed());
  EXPECT_TRUE(again->consumed());
  EXPECT_EQ(issue_structural_history_claim(id).error(), E::structural_history_token_consumed());
}

TEST(HistoryClaims, MarkLifecycleAndCapabilityIds) {
  const std::string id = support::base64_encode(support::Bytes(32, 9));
  EXPECT_TRUE(check_mark_history_capability_id(id));
  const auto invalid = E::invalid_rich_edit("mark-history capability id is invalid");
  EXPECT_EQ(check_mark_history_capability_id(id.substr(0, 43)).error(), invalid);
  EXPECT_EQ(check_mark_history_capability_id(id + "A").error(), invalid);
  EXPECT_EQ(check_mark_history_capability_id(support::base64_encode(support::Bytes(31, 9))).error(), invalid);

  const auto taken = E::invalid_rich_edit("mark-history token was already consumed");
  {
    auto claim = issue_mark_history_claim(id);
    ASSERT_TRUE(claim);
    EXPECT_EQ(issue_mark_history_claim(id).error(), taken);
    ASSERT_TRUE(consume_mark_history_claim(*claim));
  }
  // Dropping a consumed claim does not free its id.
  EXPECT_EQ(issue_mark_history_claim(id).error(), taken);
}

TEST(HistoryClaims, RegistriesAreBoundedAndExclusive) {
  ClaimRegistry registry(2, 3);
  using O = ClaimRegistry::Outcome;
  EXPECT_EQ(registry.issue("a"), O::kOk);
  EXPECT_EQ(registry.issue("b"), O::kOk);
  EXPECT_EQ(registry.issue("c"), O::kFull);
  EXPECT_EQ(registry.consume("a"), O::kOk);
  EXPECT_EQ(registry.consume("b"), O::kOk);
  EXPECT_EQ(registry.issue("c"), O::kOk);
  EXPECT_EQ(registry.consume("c"), O::kOk);
  // Full of consumed ids: new claims are refused, old ids stay refused.
  EXPECT_EQ(registry.issue("d"), O::kFull);
  EXPECT_EQ(registry.issue("a"), O::kTaken);

  ClaimRegistry shared(kMaxIssuedClaims, kMaxConsumedClaims);
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (shared.issue("same") == O::kOk && shared.consume("same") == O::kOk) ++winners;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

TEST(MarkHistoryTokens, SealOpenAndOpposite) {
  P3MarkHistoryPayload p{1, support::base64_encode(support::Bytes(32, 1)),
                         {{"h", {{0, 3, "abc", {marks::Bold{}}, {}}}}}, {"h", 2}};
  auto t1 = seal_mark_history_token(p);
  auto t2 = seal_mark_history_token(p);
  ASSERT_TRUE(t1 && t2);
  EXPECT_NE(*t1, *t2);
  EXPECT_EQ(*open_mark_history_token(*t1), p);
  EXPECT_EQ(*open_mark_history_token(*t2), p);
  EXPECT_EQ(support::base64_decode(*t1)->size(), support::json::write_text(p).size() + 40);
  EXPECT_EQ(open_history_json(kStructuralHistoryDomain, *t1).error(), E::invalid_structural_history_token());

  P3MarkHistoryPayload o = opposite_mark_history_payload(p);
  EXPECT_TRUE(check_mark_history_capability_id(o.capabilityId));
  EXPECT_NE(o.capabilityId, p.capabilityId);
  EXPECT_EQ(o.blocks[0].spans[0].restoreMarks, (std::vector<BodyInlineMark>{marks::Bold{}}));
  P3MarkHistoryPayload back = opposite_mark_history_payload(o);
  EXPECT_EQ(back.blocks, p.blocks);
  EXPECT_NE(back.capabilityId, o.capabilityId);
  EXPECT_NE(back.capabilityId, p.capabilityId);
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
