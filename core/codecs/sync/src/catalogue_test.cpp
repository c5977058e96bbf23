// The record names and member counts as they appear in error texts: every
// record of this area named once, with the length of its array form.
#include <gtest/gtest.h>

#include "morva/codecs/sync/body_replies.h"
#include "morva/codecs/sync/migration_records.h"
#include "morva/codecs/sync/note_records.h"
#include "morva/codecs/sync/relay_records.h"
#include "morva/codecs/sync/room_records.h"
#include "morva/codecs/sync/row_records.h"
#include "morva/codecs/sync/snapshot_records.h"
#include "morva/codecs/sync/wire_envelopes.h"
#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;

struct Entry {
  std::string_view name;
  size_t members;
  std::string wrong_type;   // reading `true`
  std::string empty_array;  // reading `[]`
};

template <class T>
Entry entry(std::string_view name, size_t members) {
  return {name, members, error_of<T>("true"), error_of<T>("[]")};
}

TEST(RecordCatalogue, NamesAndArrayLengths) {
  const Entry entries[] = {
      entry<NoteOp>("NoteOp", 8),
      entry<NoteMove>("NoteMove", 10),
      entry<NoteFieldChange>("NoteFieldChange", 3),
      entry<NoteSnapshotRegister>("NoteSnapshotRegister", 7),
      entry<NoteSnapshotChunkDescriptor>("NoteSnapshotChunkDescriptor", 4),
      entry<NoteDerivedReference>("NoteDerivedReference", 2),
      entry<NoteDerivedProjection>("NoteDerivedProjection", 6),
      entry<RowOpBatch>("RowOpBatch", 7),
      entry<RowChange>("RowChange", 3),
      entry<RowFieldChange>("RowFieldChange", 3),
      entry<RowDeletionChange>("RowDeletionChange", 2),
      entry<FieldStamp>("FieldStamp", 3),
      entry<RowValue>("RowValue", 2),
      entry<RegisterState>("RegisterState", 3),
      entry<RowOpWireEnvelope>("RowOpWireEnvelope", 4),
      entry<NoteCatalogWireEnvelope>("NoteCatalogWireEnvelope", 4),
      entry<RowPageRecord>("RowPageRecord", 6),
      entry<RowPageCell>("RowPageCell", 2),
      entry<RowSortJson>("RowSortJson", 2),
      entry<RowValueJson>("RowValueJson", 2),
      entry<RowFilterJson>("RowFilterJson", 3),
      entry<RowFilterGroupJson>("RowFilterGroupJson", 2),
      entry<MigrationBackfillCheckpoint>("MigrationBackfillCheckpoint", 6),
      entry<MigrationPreflightReport>("MigrationPreflightReport", 11),
      entry<NoteMigrationPreflightReport>("NoteMigrationPreflightReport", 4),
      entry<NoteMigrationEvidence>("NoteMigrationEvidence", 18),
      entry<NoteMigrationRelayCheckpoint>("NoteMigrationRelayCheckpoint", 7),
      entry<NoteMigrationNativeCutoverReceipt>("NoteMigrationNativeCutoverReceipt", 10),
      entry<NoteMigrationNativeCutoverResp>("NoteMigrationNativeCutoverResp", 1),
      entry<RowMigrationAttestationRelayRecord>("RowMigrationAttestationRelayRecord", 5),
      entry<RowMigrationAttestationListResp>("RowMigrationAttestationListResp", 1),
      entry<NoteMigrationAttestationRelayRecord>("NoteMigrationAttestationRelayRecord", 5),
      entry<NoteMigrationAttestationListResp>("NoteMigrationAttestationListResp", 1),
      entry<SnapshotChunkPlain>("SnapshotChunkPlain", 6),
      entry<RowSnapshotManifest>("RowSnapshotManifest", 6),
      entry<RowSnapshotChunkDescriptor>("RowSnapshotChunkDescriptor", 7),
      entry<SevoRelayCursor>("SevoRelayCursor", 4),
      entry<SevoReconnectState>("SevoReconnectState", 1),
      entry<ServerRow>("ServerRow", 3),
      entry<RelayMember>("RelayMember", 4),
      entry<AuthTokenResp>("AuthTokenResp", 4),
      entry<BatchTokensResp>("Resp", 1),
      entry<OkResp>("OkResp", 1),
      entry<ClaimResp>("ClaimResp", 2),
      entry<ListMembersResp>("ListMembersResp", 2),
      entry<CreateInviteResp>("CreateInviteResp", 2),
      entry<InviteLinkPayload>("InviteLinkPayload", 6),
      entry<NoteBridgeIntent>("NoteBridgeIntent", 8),
      entry<NoteDerivedRebuildBatch>("NoteDerivedRebuildBatch", 6),
      entry<NoteMigrationBackfillBatch>("NoteMigrationBackfillBatch", 4),
      entry<NoteMigrationPreflightInput>("NoteMigrationPreflightInput", 6),
      entry<BodyVersionRestoreRequest>("BodyVersionRestoreRequest", 16),
  };
  for (const auto& e : entries) {
    const std::string name = "struct " + std::string(e.name);
    EXPECT_EQ(e.wrong_type, "invalid type: boolean `true`, expected " + name);
    EXPECT_EQ(e.empty_array, "invalid length 0, expected " + name + " with " + std::to_string(e.members) +
                                 (e.members == 1 ? " element" : " elements"));
  }
  EXPECT_EQ(error_of<NoteValue>("true"), "invalid type: boolean `true`, expected adjacently tagged enum NoteValue");
  EXPECT_EQ(error_of<NoteCatalogMutation>("true"), "data did not match any variant of untagged enum NoteCatalogMutation");
}

}  // namespace
}  // namespace morva::codecs
