#pragma once
// Migration attestations: before a database (or a notebook's note catalog)
// may be recorded as verified, a second client must have signed the same
// projection checkpoint. The relay is only the meeting point: each client
// publishes its signed checkpoint and reads everyone's, and this device
// accepts a record only when the signature holds over the statement rebuilt
// from that record. Which keys may attest (members of the room) remains the
// relay's decision; the client checks signatures, not membership.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/sync/migration_records.h"
#include "morva/relay/client/relay_calls.h"

namespace morva::relay {

// True when the record's signature is valid for its own key over the
// statement rebuilt from `room_id` and the record. Keys and signatures are
// read as hex in either case; any other text gives false.
bool verify_row_migration_attestation(std::string_view room_id,
                                      const codecs::RowMigrationAttestationRelayRecord& record);
bool verify_note_migration_attestation(std::string_view room_id,
                                       const codecs::NoteMigrationAttestationRelayRecord& record);

// The first record, in the relay's order, from a key other than `self_pub`
// (compared without regard to case) whose checkpoint equals `local` and
// whose signature holds. Records failing any test are passed over, so one
// malformed record cannot hide a valid one after it.
std::optional<codecs::RowMigrationAttestationRelayRecord> find_matching_row_attestation(
    std::string_view room_id, std::string_view self_pub, const codecs::MigrationBackfillCheckpoint& local,
    const std::vector<codecs::RowMigrationAttestationRelayRecord>& records);

// POST {base}/rooms/{room}/row-migration-attestations: this device's signed
// checkpoint. Any readable {"ok": ...} is accepted: a refusal to store only
// delays the match, it does not change what this device may record.
Task<void> publish_row_attestation(const HttpClient& client, std::string_view base, std::string room_id,
                                   const SigningIdentity& id, const codecs::MigrationBackfillCheckpoint& checkpoint);
// GET of the same address, signed in the query: every record the room holds.
Task<std::vector<codecs::RowMigrationAttestationRelayRecord>> list_row_attestations(const HttpClient& client,
                                                                                     std::string_view base,
                                                                                     std::string room_id,
                                                                                     const SigningIdentity& id);

// Publishes `local`, lists the room and returns the matching peer
// checkpoint; "row migration requires a matching relay attestation from a
// distinct authorized client" without one.
Task<codecs::MigrationBackfillCheckpoint> exchange_row_attestation(const HttpClient& client, std::string_view base,
                                                                   std::string room_id, const SigningIdentity& id,
                                                                   codecs::MigrationBackfillCheckpoint local);

}  // namespace morva::relay
