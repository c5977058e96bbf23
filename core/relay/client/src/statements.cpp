#include "morva/relay/client/statements.h"

#include <chrono>

#include "morva/crypto/identity.h"
#include "support/json/writer.h"

namespace morva::relay {

SigningIdentity SigningIdentity::from_seed(const crypto::Key& seed) {
  auto pub = crypto::ed25519_public(seed);
  return SigningIdentity{crypto::to_hex(pub), seed};
}

int64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

std::string sign_hex(const SigningIdentity& id, std::string_view statement) {
  return crypto::to_hex(crypto::sign(id.seed, support::as_bytes(statement)));
}

StatementWriter::StatementWriter(std::string_view typ) {
  out_ = "{\"typ\":";
  support::json::append_string(out_, typ);
}

StatementWriter& StatementWriter::str(std::string_view key, std::string_view value) {
  out_ += ',';
  support::json::append_string(out_, key);
  out_ += ':';
  support::json::append_string(out_, value);
  return *this;
}

StatementWriter& StatementWriter::num(std::string_view key, int64_t value) {
  out_ += ',';
  support::json::append_string(out_, key);
  out_ += ':';
  out_ += std::to_string(value);
  return *this;
}

StatementWriter& StatementWriter::strings(std::string_view key, const std::vector<std::string>& values) {
  out_ += ',';
  support::json::append_string(out_, key);
  out_ += ":[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out_ += ',';
    support::json::append_string(out_, values[i]);
  }
  out_ += ']';
  return *this;
}

std::string StatementWriter::finish(int64_t iat) {
  num("iat", iat);
  out_ += '}';
  return std::move(out_);
}

std::string auth_token_v2_message(std::string_view room_id, std::string_view pub_hex, int64_t schema_version,
                                  int64_t iat) {
  return StatementWriter("auth.token")
      .str("roomId", room_id)
      .str("pub", pub_hex)
      .num("clientSchemaVersion", schema_version)
      .finish(iat);
}

std::string auth_tokens_v2_message(const std::vector<std::string>& room_ids, std::string_view pub_hex,
                                   int64_t schema_version, int64_t iat) {
  return StatementWriter("auth.tokens.v2")
      .strings("roomIds", room_ids)
      .str("pub", pub_hex)
      .num("clientSchemaVersion", schema_version)
      .finish(iat);
}

std::string claim_message(std::string_view room_id, std::string_view invite_id, std::string_view claim_code,
                          std::string_view claimant_pub, int64_t iat) {
  return StatementWriter("invite.claim")
      .str("roomId", room_id)
      .str("inviteId", invite_id)
      .str("claimCode", claim_code)
      .str("claimantPub", claimant_pub)
      .finish(iat);
}

std::string room_register_message(std::string_view room_id, std::string_view caller_pub, int64_t iat) {
  return StatementWriter("room.register").str("roomId", room_id).str("callerPub", caller_pub).finish(iat);
}

std::string room_compact_message(std::string_view caller_pub, std::string_view room_id,
                                 std::string_view snapshot_blob_id, int64_t upto_seq, int64_t iat) {
  return StatementWriter("room.compact")
      .str("callerPub", caller_pub)
      .str("roomId", room_id)
      .str("snapshotBlobId", snapshot_blob_id)
      .num("uptoSeq", upto_seq)
      .finish(iat);
}

std::string invite_create_message(std::string_view room_id, std::string_view inviter_pub, std::string_view role,
                                  int64_t iat) {
  return StatementWriter("invite.create")
      .str("roomId", room_id)
      .str("inviterPub", inviter_pub)
      .str("role", role)
      .finish(iat);
}

std::string invite_create_v2_message(std::string_view room_id, std::string_view inviter_pub, std::string_view role,
                                     int64_t max_uses, int64_t ttl_ms, int64_t iat) {
  return StatementWriter("invite.create.v2")
      .str("roomId", room_id)
      .str("inviterPub", inviter_pub)
      .str("role", role)
      .num("maxUses", max_uses)
      .num("ttlMs", ttl_ms)
      .finish(iat);
}

std::string members_list_message(std::string_view room_id, std::string_view pub_hex, int64_t iat) {
  return StatementWriter("members.list").str("roomId", room_id).str("pub", pub_hex).finish(iat);
}

std::string member_role_message(std::string_view room_id, std::string_view caller_pub, std::string_view target_pub,
                                std::string_view role, int64_t iat) {
  return StatementWriter("member.role")
      .str("roomId", room_id)
      .str("callerPub", caller_pub)
      .str("targetPub", target_pub)
      .str("role", role)
      .finish(iat);
}

std::string member_remove_message(std::string_view room_id, std::string_view caller_pub,
                                  std::string_view target_pub, int64_t iat) {
  return StatementWriter("member.remove")
      .str("roomId", room_id)
      .str("callerPub", caller_pub)
      .str("targetPub", target_pub)
      .finish(iat);
}

std::string room_grant_message(std::string_view room_id, std::string_view parent_room_id,
                               std::string_view caller_pub, int64_t iat) {
  return StatementWriter("room.grant")
      .str("roomId", room_id)
      .str("parentRoomId", parent_room_id)
      .str("callerPub", caller_pub)
      .finish(iat);
}

std::string xpub_register_message(std::string_view room_id, std::string_view pub_hex, std::string_view x_pub_hex,
                                  int64_t iat) {
  return StatementWriter("xpub.register").str("roomId", room_id).str("pub", pub_hex).str("xPub", x_pub_hex).finish(iat);
}

std::string keyroll_fetch_message(std::string_view room_id, std::string_view pub_hex, int64_t iat) {
  return StatementWriter("keyroll.fetch").str("roomId", room_id).str("pub", pub_hex).finish(iat);
}

std::string keyroll_publish_message(std::string_view room_id, std::string_view caller_pub, int64_t epoch,
                                    int64_t iat) {
  return StatementWriter("keyroll.publish")
      .str("roomId", room_id)
      .str("callerPub", caller_pub)
      .num("epoch", epoch)
      .finish(iat);
}

std::string room_notebook_message(std::string_view room_id, std::string_view notebook_room_id,
                                  std::string_view caller_pub, int64_t iat) {
  return StatementWriter("room.notebook")
      .str("roomId", room_id)
      .str("notebookRoomId", notebook_room_id)
      .str("callerPub", caller_pub)
      .finish(iat);
}

}  // namespace morva::relay
