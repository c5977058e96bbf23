// Note operations and moves, window requests and cursors, rebuild and
// backfill batches, bridge intents, evidence and derived projections from
// outside: each reader and validator must answer with a
// value or an error, never crash, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/codecs/sync/json_io.h"
#include "morva/note_catalog/bridge.h"
#include "morva/note_catalog/derived.h"
#include "morva/note_catalog/migration.h"
#include "morva/note_catalog/moves.h"
#include "morva/note_catalog/ops.h"
#include "morva/note_catalog/window.h"

using namespace morva::row_store;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto op = morva::codecs::from_json<note_catalog::NoteOp>(text)) (void)note_catalog::validate_op(*op);
  (void)note_catalog::parse_window_request(text);
  (void)note_catalog::decode_window_cursor(text);
  (void)note_derived::normalized_fts_query(text);
  (void)note_derived::word_count(text);
  (void)note_derived::excerpt(text);
  if (auto b = morva::codecs::from_json<note_derived::NoteDerivedRebuildBatch>(text)) {
    if (note_derived::validate_batch(*b)) (void)note_derived::input_hash(*b);
  }
  if (auto p = morva::codecs::from_json<note_derived::NoteDerivedProjection>(text)) {
    (void)note_derived::validate_projection(*p);
  }
  if (auto m = morva::codecs::from_json<note_catalog::NoteMove>(text)) {
    (void)note_catalog::validate_move(*m, m->sourceNotebookId);
  }
  if (auto i = morva::codecs::from_json<note_catalog::NoteBridgeIntent>(text)) {
    (void)note_catalog::validate_bridge_intent(*i);
  }
  if (auto b = morva::codecs::from_json<note_migration::NoteMigrationBackfillBatch>(text)) {
    if (note_migration::validate_batch(*b)) (void)note_migration::input_hash(*b);
  }
  if (auto e = morva::codecs::from_json<note_migration::NoteMigrationEvidence>(text)) {
    (void)note_migration::validate_evidence(e->notebookId, *e, std::nullopt);
  }
  (void)morva::codecs::from_json<note_migration::NoteMigrationPreflightInput>(text);
  return 0;
}
