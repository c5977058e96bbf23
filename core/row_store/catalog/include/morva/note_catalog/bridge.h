#pragma once
// The bridge journal: a note change that must reach both the legacy page
// list and the note catalog is recorded before either half is attempted,
// each half is marked once it has durably happened, and incomplete intents
// are handed out again by a leased claim after a crash.
//
// Every function requires that the caller holds the row-store lock.
#include <string>
#include <string_view>
#include <vector>

#include "morva/note_catalog/registers.h"
#include "support/bytes.h"
#include "support/clock.h"

namespace morva::row_store::note_catalog {

using codecs::NoteBridgeDirection;
using codecs::NoteBridgeIntent;

inline constexpr size_t kMaxBridgePayloadBytes = 4194304;
inline constexpr int64_t kBridgeLeaseMs = 60000;

Result<void> validate_bridge_intent(const NoteBridgeIntent& intent);

// Records a new intent; the same intent again changes nothing, another
// intent under a used op id is refused.
Result<void> upsert_bridge_intent(Db& db, const NoteBridgeIntent& intent, const support::Clock& clock);

// The catalog half of a legacy-to-catalog intent: merge, sealed outbox copy,
// local origin and the catalog flag in one transaction. `writer_allowed` is
// whether the local role may write the notebook.
Result<NoteApplyResult> apply_bridge_catalog(Db& db, const NoteBridgeIntent& intent, const NoteOp& op,
                                             bool writer_allowed, support::ByteView sealed,
                                             const support::Clock& clock);

// Up to `limit` (1 to 1000) incomplete intents whose lease has ended,
// each leased for a minute, oldest first.
Result<std::vector<NoteBridgeIntent>> claim_bridge_intents(Db& db, uint32_t limit, const support::Clock& clock);

Result<void> mark_bridge_legacy_done(Db& db, std::string_view op_id, const support::Clock& clock);

// Deletes a finished intent; false when it is unknown or still open.
Result<bool> complete_bridge_intent(Db& db, std::string_view op_id);

}  // namespace morva::row_store::note_catalog
