#include "morva/codecs/sync/relay_records.h"
#include "morva/storage/page_scope_rekey.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

TEST(RelayMemberCodec, XPubMayBeMissingInBothForms) {
  const RelayMember m{"aa", "editor", 5, std::nullopt};
  EXPECT_EQ(read_ok<RelayMember>(R"({"pub":"aa","role":"editor","addedAt":5,"extra":[1]})"), m);
  EXPECT_EQ(read_ok<RelayMember>(R"(["aa","editor",5])"), m);
  EXPECT_EQ(read_ok<RelayMember>(R"(["aa","editor",5,"bb"])").xPub, "bb");
  auto reply = read_ok<ListMembersResp>(R"({"members":[{"pub":"aa","role":"editor","addedAt":5,"xPub":null}]})");
  EXPECT_FALSE(reply.ownerPub);
  EXPECT_EQ(reply.members, std::vector<RelayMember>{m});
  const ErrorCase cases[] = {
      {R"(["aa","editor"])", "invalid length 2, expected struct RelayMember with 4 elements"},
      {R"({"pub":"aa","role":"editor"})", "missing field `addedAt`"},
      {R"(7)", "invalid type: integer `7`, expected struct RelayMember"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RelayMember>(c.input), c.message) << c.input;
  EXPECT_EQ(error_of<ListMembersResp>(R"({"members":{}})"), "invalid type: map, expected a sequence");
}

TEST(AuthTokenMapCodec, DefaultsAndLaterDuplicateWins) {
  auto map = read_ok<AuthTokenMap>(
      R"({"r1":{"token":"t1","exp":10},"r2":["t2",20,3,"nb:x"],"r1":{"token":"t3","exp":30,"epoch":1}})");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map["r1"], (AuthTokenResp{"t3", 30, 1, std::nullopt}));
  EXPECT_EQ(map["r2"], (AuthTokenResp{"t2", 20, 3, "nb:x"}));
  EXPECT_EQ(read_ok<AuthTokenResp>(R"({"token":"t","exp":1})"), (AuthTokenResp{"t", 1, 0, std::nullopt}));
  EXPECT_EQ(error_of<AuthTokenResp>(R"({"token":"t"})"), "missing field `exp`");
  EXPECT_EQ(error_of<AuthTokenResp>(R"(["t"])"), "invalid length 1, expected struct AuthTokenResp with 4 elements");
  EXPECT_EQ(error_of<AuthTokenMap>("[]"), "invalid type: sequence, expected a map");
  EXPECT_EQ(error_of<BatchTokensResp>(R"({})"), "missing field `tokens`");
  EXPECT_EQ(error_of<BatchTokensResp>(R"([])"), "invalid length 0, expected struct Resp with 1 element");
}

// The marker is the store's own record; these cases hold it to the form
// the relay side relies on.
TEST(PendingPageScopeRekeyConformance, WritesAllThreeKeysAndReadsBothForms) {
  using storage::PendingPageScopeRekey;
  EXPECT_EQ(storage::pending_rekey_json(PendingPageScopeRekey{"p", std::nullopt, "nb:1"}),
            R"({"pageId":"p","from":null,"to":"nb:1"})");
  auto only_page = storage::parse_pending_rekey(R"({"pageId":"p"})");
  ASSERT_TRUE(only_page);
  EXPECT_EQ(*only_page, (PendingPageScopeRekey{"p", std::nullopt, std::nullopt}));
  auto array = storage::parse_pending_rekey(R"(["p","a",null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (PendingPageScopeRekey{"p", "a", std::nullopt}));
  const ErrorCase cases[] = {
      {R"(["p","a"])", "invalid length 2, expected struct PendingPageScopeRekey with 3 elements"},
      {R"({"pageId":"p","to":"a","to":"b"})", "duplicate field `to`"},
      {R"({"from":"a"})", "missing field `pageId`"},
      {R"(null)", "invalid type: null, expected struct PendingPageScopeRekey"},
  };
  for (const auto& c : cases) {
    auto r = storage::parse_pending_rekey(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().text().rfind("serialization error: " + std::string(c.message), 0), 0u) << r.error().text();
  }
}

}  // namespace
}  // namespace morva::codecs
