#pragma once
// Signed statements: compact JSON objects whose first member is "typ" and
// whose last is "iat" (milliseconds since the Unix epoch), signed with the
// device's Ed25519 seed. The relay checks the signature over exactly these
// bytes, so member order and escaping are part of the contract.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/sync/migration_records.h"
#include "morva/crypto/primitives.h"

namespace morva::relay {

// The identity that signs a request: the public key as 64 lower-case hex
// digits and the 32-byte seed. The seed is wiped with the value.
struct SigningIdentity {
  std::string pub_hex;
  crypto::Key seed;
  static SigningIdentity from_seed(const crypto::Key& seed);
};

// The schema version this build states in its token requests.
inline constexpr int64_t kClientSchemaVersion = 4;

// Milliseconds since the Unix epoch now; 0 before the epoch.
int64_t now_ms();

// 128 lower-case hex digits of the signature over `statement`.
std::string sign_hex(const SigningIdentity& id, std::string_view statement);

// Writes one statement; members appear in the order they are added.
class StatementWriter {
 public:
  explicit StatementWriter(std::string_view typ);
  StatementWriter& str(std::string_view key, std::string_view value);
  StatementWriter& num(std::string_view key, int64_t value);
  StatementWriter& strings(std::string_view key, const std::vector<std::string>& values);
  // A member whose value is compact JSON written by a record writer.
  StatementWriter& raw(std::string_view key, std::string_view json);
  // Appends "iat" and closes the object.
  std::string finish(int64_t iat);

 private:
  std::string out_;
};

std::string auth_token_v2_message(std::string_view room_id, std::string_view pub_hex, int64_t schema_version,
                                  int64_t iat);
std::string auth_tokens_v2_message(const std::vector<std::string>& room_ids, std::string_view pub_hex,
                                   int64_t schema_version, int64_t iat);
std::string claim_message(std::string_view room_id, std::string_view invite_id, std::string_view claim_code,
                          std::string_view claimant_pub, int64_t iat);
std::string room_register_message(std::string_view room_id, std::string_view caller_pub, int64_t iat);
std::string room_compact_message(std::string_view caller_pub, std::string_view room_id,
                                 std::string_view snapshot_blob_id, int64_t upto_seq, int64_t iat);
std::string invite_create_message(std::string_view room_id, std::string_view inviter_pub, std::string_view role,
                                  int64_t iat);
std::string invite_create_v2_message(std::string_view room_id, std::string_view inviter_pub, std::string_view role,
                                     int64_t max_uses, int64_t ttl_ms, int64_t iat);
std::string members_list_message(std::string_view room_id, std::string_view pub_hex, int64_t iat);
std::string member_role_message(std::string_view room_id, std::string_view caller_pub, std::string_view target_pub,
                                std::string_view role, int64_t iat);
std::string member_remove_message(std::string_view room_id, std::string_view caller_pub,
                                  std::string_view target_pub, int64_t iat);

std::string room_grant_message(std::string_view room_id, std::string_view parent_room_id,
                               std::string_view caller_pub, int64_t iat);
std::string xpub_register_message(std::string_view room_id, std::string_view pub_hex, std::string_view x_pub_hex,
                                  int64_t iat);
std::string keyroll_fetch_message(std::string_view room_id, std::string_view pub_hex, int64_t iat);
std::string keyroll_publish_message(std::string_view room_id, std::string_view caller_pub, int64_t epoch,
                                    int64_t iat);

std::string room_notebook_message(std::string_view room_id, std::string_view notebook_room_id,
                                  std::string_view caller_pub, int64_t iat);

std::string database_room_register_message(std::string_view room_id, std::string_view parent_room_id,
                                           std::string_view caller_pub, int64_t iat);
std::string note_catalog_room_register_message(std::string_view room_id, std::string_view parent_room_id,
                                               std::string_view caller_pub, int64_t iat);
std::string schema_gate_message(std::string_view room_id, std::string_view caller_pub, int64_t minimum_schema_version,
                                int64_t iat);
std::string task_schema_gate_message(std::string_view room_id, std::string_view caller_pub,
                                     int64_t minimum_schema_version, int64_t iat);
// The caller key comes after every parameter in this kind.
std::string page_key_epoch_move_message(std::string_view room_id, std::string_view source_notebook_room_id,
                                        std::string_view target_notebook_room_id, int64_t expected_epoch,
                                        std::string_view snapshot_blob_id, std::string_view move_id,
                                        std::string_view caller_pub, int64_t iat);

// The checkpoint objects inside migration statements, compact, members in
// their fixed order, null for an absent value.
std::string write_row_checkpoint_json(const codecs::MigrationBackfillCheckpoint& checkpoint);
std::string write_note_checkpoint_json(const codecs::NoteMigrationRelayCheckpoint& checkpoint);

std::string row_migration_attestation_message(std::string_view room_id, std::string_view caller_pub,
                                              const codecs::MigrationBackfillCheckpoint& checkpoint, int64_t iat);
std::string row_migration_attestation_list_message(std::string_view room_id, std::string_view caller_pub,
                                                   int64_t iat);
std::string note_migration_attestation_message(std::string_view room_id, std::string_view caller_pub,
                                               const codecs::NoteMigrationRelayCheckpoint& checkpoint, int64_t iat);
std::string note_migration_attestation_list_message(std::string_view room_id, std::string_view caller_pub,
                                                    int64_t iat);
// The owner's cutover decision, naming both attestations it rests on.
struct NativeCutoverTerms {
  std::string_view owner_pub;
  std::string_view peer_pub;
  const codecs::NoteMigrationRelayCheckpoint& checkpoint;
  int64_t owner_attestation_iat;
  std::string_view owner_attestation_sig;
  int64_t peer_attestation_iat;
  std::string_view peer_attestation_sig;
  int64_t marker_upto_seq;
};
std::string note_migration_native_cutover_message(std::string_view room_id, const NativeCutoverTerms& terms,
                                                  int64_t iat);
std::string note_migration_native_cutover_get_message(std::string_view room_id, std::string_view caller_pub,
                                                      int64_t iat);

// Room ids of the content rooms; ids are copied as they are.
std::string nb_room(std::string_view notebook_id);
std::string database_row_room_id(std::string_view database_id);
std::string note_catalog_room_id(std::string_view notebook_id);

}  // namespace morva::relay
