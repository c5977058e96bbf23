// Room registration under a notebook and migration attestations, against
// the loopback relay.
#include <gtest/gtest.h>

#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/migration_attestations.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/testing/run_io.h"

namespace morva::relay {
namespace {

using codecs::MigrationBackfillCheckpoint;
using codecs::RowMigrationAttestationRelayRecord;
using loopback::Fault;
using loopback::LoopbackRelay;
using testing::run;

SigningIdentity fresh_identity() { return SigningIdentity::from_seed(crypto::random_key()); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const MigrationBackfillCheckpoint kLocal{"r-3", 3, "hash", 2, std::nullopt, true};

RowMigrationAttestationRelayRecord signed_by(const SigningIdentity& id, std::string pub_text,
                                             MigrationBackfillCheckpoint c, std::string_view room = "db:d") {
  RowMigrationAttestationRelayRecord r{std::move(pub_text), std::move(c), 1234, {}, 99};
  r.sig = sign_hex(id, row_migration_attestation_message(room, r.callerPub, r.checkpoint, r.iat));
  return r;
}

TEST(RowAttestations, OnlyADistinctSignedIdenticalCheckpointMatches) {
  const auto self = fresh_identity();
  const auto peer = fresh_identity();
  auto later_seq = kLocal;
  later_seq.snapshotUptoSeq = 17;
  auto short_sig = signed_by(peer, peer.pub_hex, kLocal);
  short_sig.sig.pop_back();
  auto other_room = signed_by(peer, peer.pub_hex, kLocal, "db:e");
  auto forged = signed_by(self, peer.pub_hex, kLocal);
  auto good = signed_by(peer, peer.pub_hex, kLocal);
  good.iat = 777;
  good.sig = sign_hex(peer, row_migration_attestation_message("db:d", peer.pub_hex, kLocal, 777));

  struct Case {
    const char* name;
    RowMigrationAttestationRelayRecord record;
    bool matches;
  } cases[] = {
      {"own record", signed_by(self, self.pub_hex, kLocal), false},
      {"own key in capitals", signed_by(self, upper(self.pub_hex), kLocal), false},
      {"snapshot horizon differs", signed_by(peer, peer.pub_hex, later_seq), false},
      {"signature one digit short", short_sig, false},
      {"signed for another room", other_room, false},
      {"signed by someone else", forged, false},
      {"peer key in capitals", signed_by(peer, upper(peer.pub_hex), kLocal), true},
      {"peer", good, true},
  };
  for (const auto& c : cases) {
    auto found = find_matching_row_attestation("db:d", self.pub_hex, kLocal, {c.record});
    EXPECT_EQ(found.has_value(), c.matches) << c.name;
  }
  // A bad record ahead of a good one does not hide it.
  std::vector<RowMigrationAttestationRelayRecord> list;
  for (const auto& c : cases) list.push_back(c.record);
  auto found = find_matching_row_attestation("db:d", self.pub_hex, kLocal, list);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->callerPub, upper(peer.pub_hex));
}

class RoomRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run(register_room(client_, relay_.base(), "nb:n", owner_)));
    auto invite = run(create_invite(client_, relay_.base(), "nb:n", owner_, "editor"));
    ASSERT_TRUE(invite);
    ASSERT_TRUE(run(claim_invite(client_, relay_.base(), "nb:n", invite->inviteId, invite->claimCode, peer_)));
  }

  LoopbackRelay relay_;
  HttpClient client_{HttpOptions{std::chrono::seconds(5), size_t{1} << 20}};
  SigningIdentity owner_ = fresh_identity();
  SigningIdentity peer_ = fresh_identity();
};

TEST_F(RoomRelayTest, DatabaseAndNoteCatalogRoomsRegisterUnderTheirNotebook) {
  ASSERT_TRUE(run(register_database_room(client_, relay_.base(), "d/1", "n", owner_)));
  ASSERT_TRUE(run(register_note_catalog_room(client_, relay_.base(), "n", owner_)));
  EXPECT_EQ(relay_.parent("db:d/1"), "nb:n");
  EXPECT_EQ(relay_.parent("notes:n"), "nb:n");
  EXPECT_EQ(relay_.requests()[3], "POST /rooms/db%3Ad%2F1/database");
  // Registering again is harmless; only the notebook's owner registers.
  EXPECT_TRUE(run(register_database_room(client_, relay_.base(), "d/1", "n", owner_)));
  auto db = run(register_database_room(client_, relay_.base(), "d2", "n", peer_));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "relay error: database room register returned 403 Forbidden");
  EXPECT_EQ(db.error().code(), 403);
  auto notes = run(register_note_catalog_room(client_, relay_.base(), "other", owner_));
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().text(), "relay error: note catalog room register returned 404 Not Found");
}

TEST_F(RoomRelayTest, TwoClientsMeetOnTheSameCheckpoint) {
  ASSERT_TRUE(run(register_database_room(client_, relay_.base(), "d", "n", owner_)));
  const std::string no_peer =
      "relay error: row migration requires a matching relay attestation from a distinct authorized client";
  auto alone = run(exchange_row_attestation(client_, relay_.base(), "db:d", owner_, kLocal));
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().text(), no_peer);

  // A relay that lies: a record under the peer's key signed by someone else.
  auto forged = signed_by(owner_, peer_.pub_hex, kLocal);
  relay_.plant_attestation("row", "db:d", codecs::to_json(forged));
  auto lied = run(exchange_row_attestation(client_, relay_.base(), "db:d", owner_, kLocal));
  ASSERT_FALSE(lied);
  EXPECT_EQ(lied.error().text(), no_peer);

  auto other = kLocal;
  other.canonicalHash = "different";
  auto differs = run(exchange_row_attestation(client_, relay_.base(), "db:d", peer_, other));
  ASSERT_FALSE(differs);
  EXPECT_EQ(differs.error().text(), no_peer);

  auto met = run(exchange_row_attestation(client_, relay_.base(), "db:d", peer_, kLocal));
  ASSERT_TRUE(met) << met.error();
  EXPECT_EQ(*met, kLocal);
  // The peer's second publish replaced its first, so the owner sees a match.
  auto back = run(exchange_row_attestation(client_, relay_.base(), "db:d", owner_, kLocal));
  ASSERT_TRUE(back) << back.error();
}

TEST_F(RoomRelayTest, AttestationRepliesAreReadStrictly) {
  ASSERT_TRUE(run(register_database_room(client_, relay_.base(), "d", "n", owner_)));
  ASSERT_TRUE(run(publish_row_attestation(client_, relay_.base(), "db:d", peer_, kLocal)));

  // A relay that will not keep the record does not stop the exchange.
  relay_.inject(Fault{"POST", "/rooms/db%3Ad/row-migration", {}, 200, "{\"ok\":false}", 0, 1});
  EXPECT_TRUE(run(exchange_row_attestation(client_, relay_.base(), "db:d", owner_, kLocal)));

  struct Case {
    Fault fault;
    std::string text;
  } cases[] = {
      {Fault{"GET", "/rooms/db%3Ad/row-migration", {}, 200, "{\"records\":[]}", 0, 1},
       "relay error: relay response parse (missing field `attestations` at line 1 column 14): {\"records\":[]}"},
      {Fault{"GET", "/rooms/db%3Ad/row-migration", {}, 200, "{\"attestations\":[{\"callerPub\":1}]}", 0, 1}, ""},
      {Fault{"GET", "/rooms/db%3Ad/row-migration", {}, 403, "no", 0, 1}, "relay error: relay returned 403 Forbidden: no"},
      {Fault{"POST", "/rooms/db%3Ad/row-migration", {}, 200, "[]", 0, 1}, ""},
  };
  for (auto& c : cases) {
    relay_.inject(c.fault);
    auto r = run(exchange_row_attestation(client_, relay_.base(), "db:d", owner_, kLocal));
    ASSERT_FALSE(r) << c.fault.body;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().text(), c.text);
    }
    EXPECT_TRUE(r.error().text().starts_with("relay error: relay ")) << r.error().text();
  }
}

}  // namespace
}  // namespace morva::relay
