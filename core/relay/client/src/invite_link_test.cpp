#include "morva/relay/client/invite_link.h"

#include <gtest/gtest.h>

#include "morva/crypto/keys.h"
#include "morva/crypto/seal.h"
#include "support/encoding.h"

namespace morva::relay {
namespace {

using support::Base64Alphabet;

std::string link_of(std::string_view json) {
  return "morva://invite#" + support::base64_encode(support::as_bytes(json), Base64Alphabet::kUrlNoPad);
}

TEST(InviteLink, WrittenLinksReadBackWithTheirKey) {
  const crypto::Key ck = crypto::random_key();
  auto link = build_invite_link("nb:n1", "inv", "code", ck);
  ASSERT_TRUE(link) << link.error();
  EXPECT_TRUE(link->starts_with("morva://invite#"));
  EXPECT_EQ(link->find('='), std::string::npos);
  for (std::string text : {*link, " \n" + *link + "\t", "see#" + link->substr(15)}) {
    auto read = parse_invite_link(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->payload.room, "nb:n1");
    EXPECT_EQ(read->payload.inviteId, "inv");
    EXPECT_EQ(read->payload.claimCode, "code");
    EXPECT_EQ(read->payload.inviteSecret.size(), 44u);
    EXPECT_EQ(read->payload.sealedCK.size(), 96u);
    EXPECT_EQ(read->content_key, ck);
  }
  // Two links for one key draw their own secrets.
  EXPECT_NE(*build_invite_link("nb:n1", "inv", "code", ck), *link);
}

TEST(InviteLink, EachFaultHasItsText) {
  const crypto::Key secret = crypto::random_key();
  const crypto::Key ck = crypto::random_key();
  const std::string secret_b64 = support::base64_encode(secret.view());
  const std::string sealed_b64 =
      support::base64_encode(*crypto::seal_ck_for_invite(crypto::derive_invite_wk(secret, "nb:n1"), ck));
  auto json = [&](std::string v, std::string room, std::string sec, std::string sealed) {
    return R"({"v":)" + v + R"(,"room":")" + room + R"(","inviteId":"i","claimCode":"c","inviteSecret":")" + sec +
           R"(","sealedCK":")" + sealed + R"("})";
  };
  ASSERT_TRUE(parse_invite_link(link_of(json("1", "nb:n1", secret_b64, sealed_b64))));
  struct Case {
    std::string link;
    std::string text;
  };
  const Case cases[] = {
      {"https://example.com/invite", "relay error: not a morva invite link"},
      {"morva://invite#" + std::string("e30="), "relay error: invite link: bad base64url ("},
      {link_of("{}"), "relay error: invite link: bad json ("},
      {link_of(json("256", "nb:n1", secret_b64, sealed_b64)), "relay error: invite link: bad json ("},
      {link_of(json("2", "nb:n1", "??", sealed_b64)), "relay error: unsupported invite version 2"},
      {link_of(json("1", "nb:n1", "c2VjcmV0", sealed_b64)), "relay error: invite link: bad secret length"},
      {link_of(json("1", "nb:n1", secret_b64.substr(0, 43), sealed_b64)), "relay error: invite link: bad secret ("},
      {link_of(json("1", "nb:n1", secret_b64, "!!")), "relay error: invite link: bad sealedCK ("},
      // The room is part of the key derivation: a changed room does not open.
      {link_of(json("1", "nb:n2", secret_b64, sealed_b64)), "encryption error: unseal invite ck: auth failed"},
      {link_of(json("1", "nb:n1", secret_b64, "AAAA")), "encryption error: sealed invite ck too short"},
  };
  for (const auto& c : cases) {
    auto read = parse_invite_link(c.link);
    ASSERT_FALSE(read) << c.link;
    EXPECT_TRUE(read.error().text().starts_with(c.text)) << read.error().text();
    EXPECT_EQ(read.error().text().find(secret_b64), std::string::npos);
  }
}

}  // namespace
}  // namespace morva::relay
