#pragma once
// The local half of the proof that moves a notebook's note migration from
// "dual" to "verified": this device's projection checkpoint of the catalog,
// bound to the note room's relay-confirmed horizon, and the evidence built
// from it and a distinct client's matching checkpoint. Signing, publishing
// and checking the other clients' attestations belong to the relay client.
#include <string>
#include <string_view>

#include "morva/codecs/sync/migration_records.h"
#include "morva/row_store/sql.h"

namespace morva::row_store::note_migration {

using codecs::NoteMigrationRelayCheckpoint;

// Requires: the row-store lock. Reads state, backfill, room cursor and the
// projection in one read transaction. A failure carries the message the
// relay client reports (as a relay error), for example "note migration must
// reach dual before attestation"; nothing is written either way.
support::Result<NoteMigrationRelayCheckpoint, std::string> projection_checkpoint(Db& db,
                                                                                 std::string_view notebook_id);

// The two-client evidence of a proof: local values from this device's
// checkpoint, peer values from the distinct client's; both schema gates
// observed and the late-join flag set only when both checkpoints carry it.
codecs::NoteMigrationEvidence evidence_from_checkpoints(std::string_view notebook_id, std::string_view local_client,
                                                        const NoteMigrationRelayCheckpoint& local,
                                                        std::string_view peer_client,
                                                        const NoteMigrationRelayCheckpoint& peer);

}  // namespace morva::row_store::note_migration
