#include "morva/relay/client/relay_calls.h"

#include <gtest/gtest.h>

#include "morva/relay/client/endpoint.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/testing/run_io.h"

namespace morva::relay {
namespace {

using loopback::Fault;
using loopback::LoopbackRelay;
using testing::run;

SigningIdentity fresh_identity() { return SigningIdentity::from_seed(crypto::random_key()); }

class RelayCallsTest : public ::testing::Test {
 protected:
  // Registers `room` under `owner_` and returns a token of it.
  std::string registered(const std::string& room) {
    auto reg = run(register_room(client_, relay_.base(), room, owner_));
    EXPECT_TRUE(reg) << reg.error();
    auto token = run(fetch_auth_token(client_, relay_.base(), room, owner_));
    EXPECT_TRUE(token) << token.error();
    return token ? token->token : std::string();
  }

  LoopbackRelay relay_;
  HttpClient client_{HttpOptions{std::chrono::seconds(5), size_t{1} << 20}};
  SigningIdentity owner_ = fresh_identity();
};

TEST_F(RelayCallsTest, TokensNeedMembershipAndFreshSignatures) {
  auto refused = run(fetch_auth_token(client_, relay_.base(), "nb:n1", owner_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), 403);
  EXPECT_EQ(refused.error().text(), "relay error: relay returned 403 Forbidden: not a member");

  std::string first = registered("nb:n1");
  auto second = run(fetch_auth_token(client_, relay_.base(), "nb:n1", owner_));
  ASSERT_TRUE(second);
  EXPECT_NE(first, second->token);
  EXPECT_EQ(second->epoch, 0);
  EXPECT_FALSE(second->canonicalNotebookRoomId);

  auto batch = run(fetch_auth_tokens(client_, relay_.base(), {"nb:n1", "nb:other", "nb:n1"}, owner_));
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(batch->size(), 1u);
  EXPECT_TRUE(batch->contains("nb:n1"));
}

TEST_F(RelayCallsTest, RegisteringAnotherOwnersRoomFailsWithItsOwnText) {
  registered("nb:n1");
  auto other = run(register_room(client_, relay_.base(), "nb:n1", fresh_identity()));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "relay error: room register returned 409 Conflict");
  EXPECT_EQ(other.error().code(), 409);
  EXPECT_TRUE(run(register_room(client_, relay_.base(), "nb:n1", owner_)));
}

TEST_F(RelayCallsTest, InviteClaimAdmitsOnceAndMembersFollowRoleChanges) {
  registered("nb:n1");
  auto invite = run(create_invite_v2(client_, relay_.base(), "nb:n1", owner_, "editor", 1, 600000));
  ASSERT_TRUE(invite) << invite.error();
  std::string body = *relay_.last_body("/rooms/nb%3An1/invites");
  EXPECT_NE(body.find("\"maxUses\":1"), std::string::npos);
  EXPECT_NE(body.find("\"ttlMs\":600000"), std::string::npos);

  auto guest = fresh_identity();
  auto wrong = run(claim_invite(client_, relay_.base(), "nb:n1", invite->inviteId, "wrong-code", guest));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code(), 403);
  EXPECT_EQ(wrong.error().text().find("wrong-code"), std::string::npos);

  auto claim = run(claim_invite(client_, relay_.base(), "nb:n1", invite->inviteId, invite->claimCode, guest));
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(claim->ok);
  EXPECT_EQ(claim->role, "editor");
  auto again = run(claim_invite(client_, relay_.base(), "nb:n1", invite->inviteId, invite->claimCode, fresh_identity()));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text().find(invite->claimCode), std::string::npos);

  auto members = run(fetch_room_members(client_, relay_.base(), "nb:n1", guest));
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ(members->ownerPub, owner_.pub_hex);
  ASSERT_EQ(members->members.size(), 2u);

  ASSERT_TRUE(run(set_member_role(client_, relay_.base(), "nb:n1", owner_, guest.pub_hex, "viewer")));
  auto guest_role = [&] {
    for (const auto& m : relay_.members("nb:n1"))
      if (m.pub == guest.pub_hex) return m.role;
    return std::string("gone");
  };
  EXPECT_EQ(guest_role(), "viewer");

  // Only the owner changes roles; the refusal keeps its status.
  auto by_guest = run(set_member_role(client_, relay_.base(), "nb:n1", guest, guest.pub_hex, "editor"));
  ASSERT_FALSE(by_guest);
  EXPECT_EQ(by_guest.error().code(), 403);

  ASSERT_TRUE(run(remove_member(client_, relay_.base(), "nb:n1", owner_, guest.pub_hex)));
  EXPECT_EQ(guest_role(), "gone");
  // A relay that answers "ok": false did not do it: that is a failure.
  auto absent = run(remove_member(client_, relay_.base(), "nb:n1", owner_, guest.pub_hex));
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().text(), "relay error: relay refused the request");
  auto token = run(fetch_auth_token(client_, relay_.base(), "nb:n1", guest));
  EXPECT_FALSE(token);
}

TEST_F(RelayCallsTest, BlobsTravelUnderEncodedNamesAndKeepTheirStatus) {
  std::string token = registered("pair:0190-a b");
  ASSERT_TRUE(run(upload_blob(client_, "c2VhbGVk", relay_.base(), "pair:0190-a b", "pair-bundle", token)));
  EXPECT_EQ(relay_.blob("pair:0190-a b", "pair-bundle"), "c2VhbGVk");
  EXPECT_EQ(relay_.requests().back(), "PUT /rooms/pair%3A0190-a%20b/blobs/pair-bundle");

  auto got = run(fetch_blob(client_, relay_.base(), "pair:0190-a b", "pair-bundle", token));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "c2VhbGVk");

  auto missing = run(fetch_blob(client_, relay_.base(), "pair:0190-a b", "other", token));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), error::Error::Kind::NotFound);

  auto bad_token = run(fetch_blob(client_, relay_.base(), "pair:0190-a b", "pair-bundle", "secret-token/+="));
  ASSERT_FALSE(bad_token);
  EXPECT_EQ(bad_token.error().text(), "relay error: blob fetch returned 403 Forbidden");
  EXPECT_EQ(bad_token.error().code(), 403);

  support::Bytes data = {0, 1, 2, 0xFF};
  ASSERT_TRUE(run(upload_attachment_bytes(client_, relay_.base(), "pair:0190-a b", "att/1", token, data)));
  auto att = run(fetch_attachment_bytes(client_, relay_.base(), "pair:0190-a b", "att/1", token));
  ASSERT_TRUE(att) << att.error();
  EXPECT_EQ(*att, data);
}

TEST_F(RelayCallsTest, FetchedBlobTextThatIsNotUtf8IsRepaired) {
  std::string token = registered("nb:n1");
  ASSERT_TRUE(run(upload_blob(client_, "a\xFFz", relay_.base(), "nb:n1", "b", token)));
  auto got = run(fetch_blob(client_, relay_.base(), "nb:n1", "b", token));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "a\xEF\xBF\xBDz");
}

// A relay that misbehaves: every reply is bounded and every fault is an
// error value; nothing it sends escapes into the texts unbounded.
TEST_F(RelayCallsTest, MisbehavingRelayGivesBoundedErrors) {
  registered("nb:n1");
  struct Case {
    const char* name;
    Fault fault;
    std::string want_prefix;
    int want_code;
  };
  const std::string long_text(5000, 'e');
  const Case cases[] = {
      {"slow", Fault{"POST", "/auth/token", std::chrono::milliseconds(1500), 0, "", 0, 1}, "relay error: http: ", 0},
      {"refused", Fault{"POST", "/auth/token", {}, 403, "forbidden", 0, 1},
       "relay error: relay returned 403 Forbidden: forbidden", 403},
      {"unknown status", Fault{"POST", "/auth/token", {}, 460, "?", 0, 1},
       "relay error: relay returned 460 <unknown status code>: ?", 460},
      {"oversized", Fault{"POST", "/auth/token", {}, 200, "{", size_t{2} << 20, 1}, "relay error: http: ", 0},
      {"malformed", Fault{"POST", "/auth/token", {}, 200, "{\"token\":\"t\"", 0, 1},
       "relay error: relay response parse (", 200},
      {"missing member", Fault{"POST", "/auth/token", {}, 200, "{\"token\":\"t\"}", 0, 1},
       "relay error: relay response parse (missing field `exp`", 200},
      {"trailing text", Fault{"POST", "/auth/token", {}, 200, "{\"token\":\"t\",\"exp\":1} x", 0, 1},
       "relay error: relay response parse (", 200},
      {"epoch as text", Fault{"POST", "/auth/token", {}, 200, "{\"token\":\"t\",\"exp\":1,\"epoch\":\"1\"}", 0, 1},
       "relay error: relay response parse (", 200},
      {"deep nesting", Fault{"POST", "/auth/token", {}, 200, std::string(100000, '['), 0, 1},
       "relay error: relay response parse (", 200},
      {"long error body", Fault{"POST", "/auth/token", {}, 500, long_text, 0, 1},
       "relay error: relay returned 500 Internal Server Error: eee", 500},
  };
  HttpClient quick(HttpOptions{std::chrono::milliseconds(300), size_t{1} << 20});
  for (const auto& c : cases) {
    relay_.inject(c.fault);
    auto got = run(fetch_auth_token(quick, relay_.base(), "nb:n1", owner_));
    relay_.clear_faults();
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().text().starts_with(c.want_prefix)) << c.name << ": " << got.error().text();
    EXPECT_EQ(got.error().code(), c.want_code) << c.name;
    EXPECT_LT(got.error().text().size(), kErrorBodyCap + 200) << c.name;
  }
  // The relay works again once it behaves.
  EXPECT_TRUE(run(fetch_auth_token(quick, relay_.base(), "nb:n1", owner_)));
}

TEST_F(RelayCallsTest, OkFalseIsReturnedToTheCallerThatDecides) {
  HttpReply no{200, "{\"ok\":false,\"extra\":1}"};
  auto ok = read_ok_response(no);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(*ok);
  EXPECT_FALSE(require_ok(no));
  auto empty = read_ok_response(HttpReply{200, "{}"});
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().text().find("`ok`"), std::string::npos);
}

TEST(RelayHttp, PlainHttpGoesOnlyToLoopbackAddresses) {
  HttpClient client;
  for (const char* url : {"http://example.com/auth/token", "http://10.0.0.1:80/x", "http://127.0.0.1.evil.com/x", "ftp://127.0.0.1/x", "::"}) {
    auto got = run(client.send(boost::beast::http::verb::get, url));
    ASSERT_FALSE(got) << url;
    EXPECT_TRUE(got.error().text().starts_with("relay error: http: ")) << got.error().text();
  }
  // Nothing listens on the discard port: a transport error, not a hang.
  auto closed = run(client.send(boost::beast::http::verb::get, std::string(kDiscardBase) + "/x"));
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().text().starts_with("relay error: http: "));
}

TEST(RelayHttp, StatusTextsUseTheStandardPhrases) {
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(204), "204 No Content");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  EXPECT_EQ(capped_body(std::string(10, 'a')), std::string(10, 'a'));
  std::string multi;
  for (int i = 0; i < 400; ++i) multi += "\xC3\xA9";
  std::string capped = capped_body(multi);
  EXPECT_LE(capped.size(), kErrorBodyCap + 3);
  EXPECT_TRUE(support::is_utf8(capped));
}

}  // namespace
}  // namespace morva::relay
