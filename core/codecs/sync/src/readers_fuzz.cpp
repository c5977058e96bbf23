// Fuzz target over every reader of this area. The first byte picks the
// record, the rest is the text. Whatever reads must write, read back and
// write again to the same bytes; nothing may crash, hang or grow without
// bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "morva/codecs/sync/block_id.h"
#include "morva/codecs/sync/body_replies.h"
#include "morva/codecs/sync/migration_records.h"
#include "morva/codecs/sync/note_records.h"
#include "morva/codecs/sync/relay_records.h"
#include "morva/codecs/sync/room_records.h"
#include "morva/codecs/sync/row_records.h"
#include "morva/codecs/sync/snapshot_records.h"
#include "morva/codecs/sync/wire_envelopes.h"

namespace {

using namespace morva::codecs;

template <class T>
void round_trip(std::string_view text) {
  auto first = from_json<T>(text);
  if (!first) {
    (void)first.error().text();
    return;
  }
  std::string written = to_json(*first);
  auto second = from_json<T>(written);
  if (!second) std::abort();
  if (to_json(*second) != written) std::abort();
  // A value tree of the same text reads to the same record. (A skipped
  // member may hold a number no value tree can hold; then there is none.)
  auto doc = json::parse_document(text, kDialect);
  if (!doc) return;
  auto third = from_document<T>(*doc);
  if (!third || to_json(*third) != written) std::abort();
}

// Readers whose records have no writer of their own, or whose written
// form is not read back (request records), only need to end.
template <class T>
void read_only(std::string_view text) {
  auto r = from_json<T>(text);
  if (!r) (void)r.error().text();
}

void block_id(std::string_view text) {
  auto id = parse_block_id(text);
  if (id && (id->size() != 36 || parse_block_id(*id) != id)) std::abort();
}

void restore_request(std::string_view text) {
  auto r = parse_body_version_restore_request(text);
  if (!r) return;
  auto back = parse_body_version_restore_request(to_json(*r));
  if (!back || !(*back == *r)) std::abort();
}

using Reader = void (*)(std::string_view);
const Reader kReaders[] = {
    &round_trip<RowOpBatch>,
    &round_trip<std::vector<RowPageRecord>>,
    &round_trip<std::optional<RowValueJson>>,
    &round_trip<std::vector<RowSortJson>>,
    &read_only<RowFilterNodeJson>,
    &round_trip<NoteOp>,
    &round_trip<NoteMove>,
    &round_trip<NoteCatalogMutation>,
    &round_trip<NoteValue>,
    &round_trip<NoteBridgeDirection>,
    &round_trip<std::vector<NoteSnapshotRegister>>,
    &round_trip<NoteDerivedProjection>,
    &round_trip<MigrationBackfillCheckpoint>,
    &round_trip<MigrationPreflightReport>,
    &round_trip<NoteMigrationPreflightReport>,
    &round_trip<NoteMigrationEvidence>,
    &round_trip<RowMigrationAttestationListResp>,
    &round_trip<NoteMigrationAttestationListResp>,
    &round_trip<NoteMigrationNativeCutoverResp>,
    &round_trip<SnapshotChunkPlain>,
    &round_trip<RowSnapshotManifest>,
    &round_trip<std::vector<NoteSnapshotChunkDescriptor>>,
    &round_trip<SevoRelayCursor>,
    &round_trip<std::vector<ServerRow>>,
    &round_trip<ListMembersResp>,
    &round_trip<BatchTokensResp>,
    &block_id,
    &restore_request,
    &round_trip<RegisterState>,
    &round_trip<RowOpWireEnvelope>,
    &round_trip<NoteCatalogWireEnvelope>,
    &round_trip<OkResp>,
    &round_trip<ClaimResp>,
    &round_trip<CreateInviteResp>,
    &round_trip<InviteLinkPayload>,
    &round_trip<NoteBridgeIntent>,
    &round_trip<NoteDerivedRebuildBatch>,
    &round_trip<NoteMigrationBackfillBatch>,
    &round_trip<NoteMigrationPreflightInput>,
    &round_trip<NoteMigrationNativeCutoverReceipt>,
    &round_trip<std::optional<RowDeletionChange>>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr size_t kCount = sizeof(kReaders) / sizeof(kReaders[0]);
  const Reader reader = kReaders[data[0] % kCount];
  reader(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
