#include "morva/app/model/records/collaboration.h"

#include <gtest/gtest.h>

#include "support/encoding.h"

namespace morva::app::model {
namespace {

std::string link_with(std::string_view json, bool strip_padding = true) {
  std::string b64 = support::base64_encode(support::as_bytes(json), support::Base64Alphabet::kUrl);
  if (strip_padding) {
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
  }
  return "https://morva.app/invite#" + b64;
}

TEST(Collaboration, PairingCodes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {" \nmorva://pair#abc_DEF-123\t\n", true},
      {"morva://pair#Ünïcode٣", true},
      {"morva://pair#", false},
      {"morva://pair#   ", false},
      {"morva://pair#ab+c", false},
      {"morva://pair#ab/c", false},
      {"MORVA://PAIR#abc", false},
      {"morva://pair#a b", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(isPairingCode(text), want) << text;
}

TEST(Collaboration, InviteRoomIds) {
  EXPECT_EQ(inviteRoomId(link_with(R"({"room":"nb:1234-abcd"})")), "nb:1234-abcd");
  EXPECT_EQ(inviteRoomId(link_with(R"({"room":"p"})")), "p");      // padded by two
  EXPECT_EQ(inviteRoomId(link_with(R"({"room":"pq"})")), "pq");    // padded by one
  EXPECT_EQ(inviteRoomId("https://morva.app/invite"), std::nullopt);
  EXPECT_EQ(inviteRoomId("https://morva.app/invite#"), std::nullopt);
  EXPECT_EQ(inviteRoomId(link_with(R"({"room":5})")), std::nullopt);
  EXPECT_EQ(inviteRoomId(link_with(R"(["room"])")), std::nullopt);
  EXPECT_EQ(inviteRoomId("x#!!!!"), std::nullopt);
  // Room ids from a link are checked before they name a room.
  EXPECT_EQ(inviteRoomId(link_with(R"({"room":"../../etc"})")), std::nullopt);
  EXPECT_EQ(inviteRoomId(link_with(R"({"room":""})")), std::nullopt);
  EXPECT_EQ(inviteRoomId(link_with(R"({"room":"a b"})")), std::nullopt);
  EXPECT_EQ(inviteRoomId(link_with(R"({"room":"a\u0000b"})")), std::nullopt);
  EXPECT_EQ(inviteRoomId(link_with("{\"room\":\"" + std::string(300, 'a') + "\"}")), std::nullopt);
  EXPECT_EQ(inviteRoomId(link_with(std::string(5000, '[') + std::string(5000, ']'))), std::nullopt);
}

TEST(Collaboration, SharedNoteWire) {
  auto text = sharedNotePageWireJSON("p1", "Title", std::nullopt, 5);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"id":"p1","sortKey":"a0","title":"Title","locked":false,"flagged":false,"values":{},"createdAt":5.0,"updatedAt":5.0})");
  // A failure is an error, never "{}".
  EXPECT_FALSE(sharedNotePageWireJSON("p1", "bad\xff", std::nullopt, 5));
  EXPECT_FALSE(sharedNotePageWireJSON("p1", "t", std::nullopt, std::nan("")));
}

TEST(Collaboration, ProfileNames) {
  const std::string key64(32, 'a');
  const std::string key = "0123" + std::string(56, 'x') + "wxyz";
  EXPECT_EQ(profileDisplayName(key, " Ann \n", "System"), "Ann");
  EXPECT_EQ(profileDisplayName(key, "  ", " System\t"), "System");
  EXPECT_EQ(profileDisplayName(key, std::nullopt, ""), "0123\u2026wxyz");
  EXPECT_EQ(profileDisplayName("0123456789ab", std::nullopt, ""), "0123456789ab");
}

}  // namespace
}  // namespace morva::app::model
