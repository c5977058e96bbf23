#include "morva/relay/client/endpoint.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "morva/relay/client/statements.h"

namespace morva::relay {
namespace {

// Sets or clears the two variables for one test and restores them after.
class EnvGuard {
 public:
  EnvGuard() { clear(); }
  ~EnvGuard() { clear(); }
  static void clear() {
    unsetenv("MORVA_RELAY_URL");
    unsetenv("MORVA_DISABLE_KEYCHAIN");
  }
};

TEST(RelayBase, ComesFromTheEnvironmentAndIsNeverNormalised) {
  EnvGuard env;
  EXPECT_EQ(relay_http_base(), kDefaultRelayBase);
  setenv("MORVA_RELAY_URL", "https://relay.example:8443/prefix/", 1);
  EXPECT_EQ(relay_http_base(), "https://relay.example:8443/prefix/");
  EXPECT_EQ(relay_ws_base(relay_http_base()), "wss://relay.example:8443/prefix/");
  setenv("MORVA_RELAY_URL", "", 1);
  EXPECT_EQ(relay_http_base(), "");
}

TEST(RelayBase, WithoutKeychainOnlyLocalBasesSurvive) {
  struct Case {
    const char* base;
    bool kept;
  };
  const Case cases[] = {
      {"http://localhost:8080", true},   {"http://LocalHost", true},        {"http://127.3.2.1:77/p", true},
      {"http://[::1]:9000", true},       {"https://relay.morva.app", false}, {"http://192.168.1.5", false},
      {"not a url", false},              {"", false},                       {"http://127.0.0.1.evil.com", false},
      {"http://1270.0.0.1", false},
  };
  EnvGuard env;
  setenv("MORVA_DISABLE_KEYCHAIN", "", 1);
  for (const auto& c : cases) {
    setenv("MORVA_RELAY_URL", c.base, 1);
    EXPECT_EQ(relay_http_base(), c.kept ? std::string(c.base) : std::string(kDiscardBase)) << c.base;
  }
  unsetenv("MORVA_RELAY_URL");
  EXPECT_EQ(relay_http_base(), kDiscardBase);
}

TEST(RelayBase, WebSocketFormRewritesOnlyLowerCaseSchemes) {
  EXPECT_EQ(relay_ws_base("https://a.b/c"), "wss://a.b/c");
  EXPECT_EQ(relay_ws_base("http://127.0.0.1:9"), "ws://127.0.0.1:9");
  EXPECT_EQ(relay_ws_base("HTTPS://a.b"), "HTTPS://a.b");
  EXPECT_EQ(relay_ws_base("ftp://a"), "ftp://a");
}

TEST(RelayHex, DecodersAcceptExactLengthsOfEitherCase) {
  std::string good(64, 'a');
  good[0] = 'F';
  ASSERT_TRUE(hex_to_key32(good));
  EXPECT_EQ(hex_to_key32(good)->array()[0], 0xFA);
  for (std::string bad : {std::string(63, '0'), std::string(65, '0'), std::string(63, '0') + "g",
                          "0x" + std::string(62, '0'), " " + std::string(63, '0')}) {
    auto r = hex_to_key32(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "relay error: bad hex key");
    EXPECT_FALSE(hex_to_bytes32(bad));
  }
  EXPECT_TRUE(hex_to_bytes64(std::string(128, 'B')));
  EXPECT_FALSE(hex_to_bytes64(std::string(127, 'B')));
  EXPECT_TRUE(same_hex("abCD", "ABcd"));
  EXPECT_FALSE(same_hex("abcd", "abce"));
}

TEST(RelayStatements, AreCompactWithTypFirstAndIatLast) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {auth_token_v2_message("vault:v1", "ab", 4, 17),
       R"({"typ":"auth.token","roomId":"vault:v1","pub":"ab","clientSchemaVersion":4,"iat":17})"},
      {auth_tokens_v2_message({"a", "b\"c"}, "ab", 4, 0),
       R"({"typ":"auth.tokens.v2","roomIds":["a","b\"c"],"pub":"ab","clientSchemaVersion":4,"iat":0})"},
      {claim_message("pair:x", "i1", "c\\1", "cd", 5),
       R"({"typ":"invite.claim","roomId":"pair:x","inviteId":"i1","claimCode":"c\\1","claimantPub":"cd","iat":5})"},
      {room_register_message("nb:1", "ab", 9), R"({"typ":"room.register","roomId":"nb:1","callerPub":"ab","iat":9})"},
      {room_compact_message("ab", "r", "snap-1", 0, 2),
       R"({"typ":"room.compact","callerPub":"ab","roomId":"r","snapshotBlobId":"snap-1","uptoSeq":0,"iat":2})"},
      {invite_create_v2_message("pair:x", "ab", "editor", 1, 600000, 3),
       R"({"typ":"invite.create.v2","roomId":"pair:x","inviterPub":"ab","role":"editor","maxUses":1,"ttlMs":600000,"iat":3})"},
      {member_role_message("nb:1", "ab", "cd", "viewer", 4),
       R"({"typ":"member.role","roomId":"nb:1","callerPub":"ab","targetPub":"cd","role":"viewer","iat":4})"},
      {member_remove_message("nb:1", "ab", "cd", 4),
       R"({"typ":"member.remove","roomId":"nb:1","callerPub":"ab","targetPub":"cd","iat":4})"},
      {members_list_message("nb:1", "ab", 8), R"({"typ":"members.list","roomId":"nb:1","pub":"ab","iat":8})"},
      {invite_create_message("nb:\n", "ab", "viewer", 1),
       R"({"typ":"invite.create","roomId":"nb:\n","inviterPub":"ab","role":"viewer","iat":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RelayStatements, SignatureIsLowerHexOverTheExactBytes) {
  auto id = SigningIdentity::from_seed(crypto::random_key());
  EXPECT_EQ(id.pub_hex.size(), 64u);
  std::string statement = room_register_message("nb:1", id.pub_hex, 42);
  std::string sig = sign_hex(id, statement);
  ASSERT_EQ(sig.size(), 128u);
  EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto pub = hex_to_bytes32(id.pub_hex);
  auto raw = hex_to_bytes64(sig);
  EXPECT_TRUE(crypto::verify(*pub, support::as_bytes(statement), *raw));
  EXPECT_FALSE(crypto::verify(*pub, support::as_bytes(room_register_message("nb:1", id.pub_hex, 43)), *raw));
}

}  // namespace
}  // namespace morva::relay
