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

StatementWriter& StatementWriter::raw(std::string_view key, std::string_view json) {
  out_ += ',';
  support::json::append_string(out_, key);
  out_ += ':';
  out_ += json;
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

namespace {

// The kinds whose members are a room, a parent room and the caller.
std::string parented_message(std::string_view typ, std::string_view room_id, std::string_view parent_room_id,
                             std::string_view caller_pub, int64_t iat) {
  return StatementWriter(typ)
      .str("roomId", room_id)
      .str("parentRoomId", parent_room_id)
      .str("callerPub", caller_pub)
      .finish(iat);
}

std::string gate_message(std::string_view typ, std::string_view room_id, std::string_view caller_pub,
                         int64_t minimum_schema_version, int64_t iat) {
  return StatementWriter(typ)
      .str("roomId", room_id)
      .str("callerPub", caller_pub)
      .num("minimumSchemaVersion", minimum_schema_version)
      .finish(iat);
}

std::string room_caller_message(std::string_view typ, std::string_view room_id, std::string_view caller_pub,
                                int64_t iat) {
  return StatementWriter(typ).str("roomId", room_id).str("callerPub", caller_pub).finish(iat);
}

std::string attestation_message(std::string_view typ, std::string_view room_id, std::string_view caller_pub,
                                std::string_view checkpoint_json, int64_t iat) {
  return StatementWriter(typ)
      .str("roomId", room_id)
      .str("callerPub", caller_pub)
      .raw("checkpoint", checkpoint_json)
      .finish(iat);
}

}  // namespace

std::string database_room_register_message(std::string_view room_id, std::string_view parent_room_id,
                                           std::string_view caller_pub, int64_t iat) {
  return parented_message("room.database.register", room_id, parent_room_id, caller_pub, iat);
}

std::string note_catalog_room_register_message(std::string_view room_id, std::string_view parent_room_id,
                                               std::string_view caller_pub, int64_t iat) {
  return parented_message("room.note.register", room_id, parent_room_id, caller_pub, iat);
}

std::string schema_gate_message(std::string_view room_id, std::string_view caller_pub, int64_t minimum_schema_version,
                                int64_t iat) {
  return gate_message("schema.gate", room_id, caller_pub, minimum_schema_version, iat);
}

std::string task_schema_gate_message(std::string_view room_id, std::string_view caller_pub,
                                     int64_t minimum_schema_version, int64_t iat) {
  return gate_message("task-schema.gate", room_id, caller_pub, minimum_schema_version, iat);
}

std::string page_key_epoch_move_message(std::string_view room_id, std::string_view source_notebook_room_id,
                                        std::string_view target_notebook_room_id, int64_t expected_epoch,
                                        std::string_view snapshot_blob_id, std::string_view move_id,
                                        std::string_view caller_pub, int64_t iat) {
  return StatementWriter("page.key-epoch-move")
      .str("roomId", room_id)
      .str("sourceNotebookRoomId", source_notebook_room_id)
      .str("targetNotebookRoomId", target_notebook_room_id)
      .num("expectedEpoch", expected_epoch)
      .str("snapshotBlobId", snapshot_blob_id)
      .str("moveId", move_id)
      .str("callerPub", caller_pub)
      .finish(iat);
}

std::string write_row_checkpoint_json(const codecs::MigrationBackfillCheckpoint& checkpoint) {
  return codecs::to_json(checkpoint);
}

std::string write_note_checkpoint_json(const codecs::NoteMigrationRelayCheckpoint& checkpoint) {
  return codecs::to_json(checkpoint);
}

std::string row_migration_attestation_message(std::string_view room_id, std::string_view caller_pub,
                                              const codecs::MigrationBackfillCheckpoint& checkpoint, int64_t iat) {
  return attestation_message("row.migration.attest.v1", room_id, caller_pub, write_row_checkpoint_json(checkpoint),
                             iat);
}

std::string row_migration_attestation_list_message(std::string_view room_id, std::string_view caller_pub,
                                                   int64_t iat) {
  return room_caller_message("row.migration.attest.list.v1", room_id, caller_pub, iat);
}

std::string note_migration_attestation_message(std::string_view room_id, std::string_view caller_pub,
                                               const codecs::NoteMigrationRelayCheckpoint& checkpoint, int64_t iat) {
  return attestation_message("note.migration.attest.v1", room_id, caller_pub, write_note_checkpoint_json(checkpoint),
                             iat);
}

std::string note_migration_attestation_list_message(std::string_view room_id, std::string_view caller_pub,
                                                    int64_t iat) {
  return room_caller_message("note.migration.attest.list.v1", room_id, caller_pub, iat);
}

std::string note_migration_native_cutover_message(std::string_view room_id, const NativeCutoverTerms& terms,
                                                  int64_t iat) {
  return StatementWriter("note.migration.native-cutover.v1")
      .str("roomId", room_id)
      .str("ownerPub", terms.owner_pub)
      .str("peerPub", terms.peer_pub)
      .raw("checkpoint", write_note_checkpoint_json(terms.checkpoint))
      .num("ownerAttestationIat", terms.owner_attestation_iat)
      .str("ownerAttestationSig", terms.owner_attestation_sig)
      .num("peerAttestationIat", terms.peer_attestation_iat)
      .str("peerAttestationSig", terms.peer_attestation_sig)
      .num("markerUptoSeq", terms.marker_upto_seq)
      .finish(iat);
}

std::string note_migration_native_cutover_get_message(std::string_view room_id, std::string_view caller_pub,
                                                      int64_t iat) {
  return room_caller_message("note.migration.native-cutover.get.v1", room_id, caller_pub, iat);
}

std::string nb_room(std::string_view notebook_id) { return "nb:" + std::string(notebook_id); }
std::string database_row_room_id(std::string_view database_id) { return "db:" + std::string(database_id); }
std::string note_catalog_room_id(std::string_view notebook_id) { return "notes:" + std::string(notebook_id); }

}  // namespace morva::relay
