#pragma once
// Records of the two migrations into native storage (database rows, and a
// notebook's note catalog): checkpoints, preflight reports, parity
// evidence, the state handed to the application, and the records the relay
// signs and returns for them.
//
// Stored and signed records are written by exactly these writers: a device
// that verifies a signature rebuilds the statement with them, so key order,
// number forms and null for an absent value are part of the signed bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/sync/json_io.h"
#include "morva/codecs/sync/note_records.h"

namespace morva::codecs {

// Progress of the row backfill of one database.
struct MigrationBackfillCheckpoint {
  std::optional<std::string> lastRowId;
  uint64_t count = 0;
  std::string canonicalHash;
  uint64_t schemaRevision = 0;
  std::optional<int64_t> snapshotUptoSeq;
  bool complete = false;
  friend bool operator==(const MigrationBackfillCheckpoint&, const MigrationBackfillCheckpoint&) = default;
};
inline const json::Record<MigrationBackfillCheckpoint>& json_descriptor(
    std::type_identity<MigrationBackfillCheckpoint>) {
  using C = MigrationBackfillCheckpoint;
  static const json::Record<C> d(json::struct_name("MigrationBackfillCheckpoint"), json::kLenient,
                                 {json::optional<&C::lastRowId>("lastRowId"), json::required<&C::count>("count"),
                                  json::required<&C::canonicalHash>("canonicalHash"),
                                  json::required<&C::schemaRevision>("schemaRevision"),
                                  json::optional<&C::snapshotUptoSeq>("snapshotUptoSeq"),
                                  json::required<&C::complete>("complete")});
  return d;
}

// The preflight of one database before its row migration.
struct MigrationPreflightReport {
  std::string databaseId;
  std::optional<std::string> resolvedNotebookId;
  uint64_t rowCount = 0;
  uint32_t propertyCount = 0;
  uint64_t invalidValueCount = 0;
  uint64_t bodyRowCount = 0;
  uint32_t formulaOrRollupViewCount = 0;
  uint32_t unsupportedFilterOrSortCount = 0;
  uint32_t structureSchemaVersion = 0;
  bool nativeEligible = false;
  std::vector<std::string> reasons;
  friend bool operator==(const MigrationPreflightReport&, const MigrationPreflightReport&) = default;
};
inline const json::Record<MigrationPreflightReport>& json_descriptor(std::type_identity<MigrationPreflightReport>) {
  using R = MigrationPreflightReport;
  static const json::Record<R> d(
      json::struct_name("MigrationPreflightReport"), json::kLenient,
      {json::required<&R::databaseId>("databaseId"), json::optional<&R::resolvedNotebookId>("resolvedNotebookId"),
       json::required<&R::rowCount>("rowCount"), json::required<&R::propertyCount>("propertyCount"),
       json::required<&R::invalidValueCount>("invalidValueCount"), json::required<&R::bodyRowCount>("bodyRowCount"),
       json::required<&R::formulaOrRollupViewCount>("formulaOrRollupViewCount"),
       json::required<&R::unsupportedFilterOrSortCount>("unsupportedFilterOrSortCount"),
       json::required<&R::structureSchemaVersion>("structureSchemaVersion"),
       json::required<&R::nativeEligible>("nativeEligible"), json::required<&R::reasons>("reasons")});
  return d;
}

// The preflight of one notebook before its note catalog migration.
struct NoteMigrationPreflightReport {
  std::string notebookId;
  uint64_t noteCount = 0;
  bool nativeEligible = false;
  std::vector<std::string> reasons;
  friend bool operator==(const NoteMigrationPreflightReport&, const NoteMigrationPreflightReport&) = default;
};
inline const json::Record<NoteMigrationPreflightReport>& json_descriptor(
    std::type_identity<NoteMigrationPreflightReport>) {
  using R = NoteMigrationPreflightReport;
  static const json::Record<R> d(json::struct_name("NoteMigrationPreflightReport"), json::kLenient,
                                 {json::required<&R::notebookId>("notebookId"),
                                  json::required<&R::noteCount>("noteCount"),
                                  json::required<&R::nativeEligible>("nativeEligible"),
                                  json::required<&R::reasons>("reasons")});
  return d;
}

// Progress of the note backfill of one notebook (written only).
struct NoteMigrationBackfillCheckpoint {
  std::optional<std::string> lastNoteId;
  uint64_t noteCount = 0;
  std::string canonicalHash;
  bool complete = false;
  friend bool operator==(const NoteMigrationBackfillCheckpoint&, const NoteMigrationBackfillCheckpoint&) = default;
};
inline const json::Record<NoteMigrationBackfillCheckpoint>& json_descriptor(
    std::type_identity<NoteMigrationBackfillCheckpoint>) {
  using C = NoteMigrationBackfillCheckpoint;
  static const json::Record<C> d(json::struct_name("NoteMigrationBackfillCheckpoint"), json::kLenient,
                                 {json::optional<&C::lastNoteId>("lastNoteId"),
                                  json::required<&C::noteCount>("noteCount"),
                                  json::required<&C::canonicalHash>("canonicalHash"),
                                  json::required<&C::complete>("complete")});
  return d;
}

// Two-client parity evidence of one notebook's catalog. Every key is
// required when stored evidence is read back.
struct NoteMigrationEvidence {
  std::string notebookId;
  std::string localClientId;
  std::string peerClientId;
  uint64_t localCount = 0;
  uint64_t peerCount = 0;
  std::string localCanonicalHash;
  std::string peerCanonicalHash;
  std::string localParentGraphHash;
  std::string peerParentGraphHash;
  std::string localOrderHash;
  std::string peerOrderHash;
  std::string localTombstoneHash;
  std::string peerTombstoneHash;
  int64_t localSnapshotUptoSeq = 0;
  int64_t peerSnapshotUptoSeq = 0;
  bool lateJoinVerified = false;
  bool notebookSchemaGateObserved = false;
  bool noteCatalogSchemaGateObserved = false;
  friend bool operator==(const NoteMigrationEvidence&, const NoteMigrationEvidence&) = default;
};
const json::Record<NoteMigrationEvidence>& json_descriptor(std::type_identity<NoteMigrationEvidence>);

// The scanner's facts about one notebook before its note migration.
struct NoteMigrationPreflightInput {
  std::string notebookId;
  uint64_t noteCount = 0;
  uint64_t ambiguousScopeCount = 0;
  uint64_t invalidParentCount = 0;
  uint64_t missingBodyKeyCount = 0;
  uint64_t unsupportedLegacyCount = 0;
  friend bool operator==(const NoteMigrationPreflightInput&, const NoteMigrationPreflightInput&) = default;
};
inline const json::Record<NoteMigrationPreflightInput>& json_descriptor(
    std::type_identity<NoteMigrationPreflightInput>) {
  using I = NoteMigrationPreflightInput;
  static const json::Record<I> d(json::struct_name("NoteMigrationPreflightInput"), json::kLenient,
                                 {json::required<&I::notebookId>("notebookId"),
                                  json::required<&I::noteCount>("noteCount"),
                                  json::required<&I::ambiguousScopeCount>("ambiguousScopeCount"),
                                  json::required<&I::invalidParentCount>("invalidParentCount"),
                                  json::required<&I::missingBodyKeyCount>("missingBodyKeyCount"),
                                  json::required<&I::unsupportedLegacyCount>("unsupportedLegacyCount")});
  return d;
}

// One batch of a notebook's note backfill: ops for notes in ascending id
// order. Its compact text is fingerprinted, so the key order is fixed.
struct NoteMigrationBackfillBatch {
  std::string notebookId;
  std::string batchId;
  std::vector<NoteOp> ops;
  bool complete = false;
  friend bool operator==(const NoteMigrationBackfillBatch&, const NoteMigrationBackfillBatch&) = default;
};
inline const json::Record<NoteMigrationBackfillBatch>& json_descriptor(
    std::type_identity<NoteMigrationBackfillBatch>) {
  using B = NoteMigrationBackfillBatch;
  static const json::Record<B> d(json::struct_name("NoteMigrationBackfillBatch"), json::kLenient,
                                 {json::required<&B::notebookId>("notebookId"), json::required<&B::batchId>("batchId"),
                                  json::required<&B::ops>("ops"), json::required<&B::complete>("complete")});
  return d;
}

// The phases of a notebook's migration, in order of progress.
enum class NoteMigrationPhase : uint8_t { kLegacy, kShadow, kDual, kVerified, kNative };
const json::NameEnum<NoteMigrationPhase>& json_descriptor(std::type_identity<NoteMigrationPhase>);
std::string_view note_migration_phase_name(NoteMigrationPhase p);
// Exact, case-sensitive match of a stored name; nullopt for anything else.
std::optional<NoteMigrationPhase> parse_note_migration_phase(std::string_view name);

// The phases of a database's row migration, in order of progress.
enum class RowMigrationPhase : uint8_t { kLegacy, kPreflight, kGatedV3, kShadow, kDual, kVerified, kNative };
std::string_view row_migration_phase_name(RowMigrationPhase p);
std::optional<RowMigrationPhase> parse_row_migration_phase(std::string_view name);

// A notebook's migration state as the call interface returns it (written
// only).
struct NoteMigrationState {
  std::string notebookId;
  NoteMigrationPhase phase = NoteMigrationPhase::kLegacy;
  std::optional<NoteMigrationPreflightReport> preflight;
  std::optional<std::string> blockerReason;
  std::optional<NoteMigrationBackfillCheckpoint> checkpoint;
  std::optional<NoteMigrationEvidence> evidence;
};
inline const json::Record<NoteMigrationState>& json_descriptor(std::type_identity<NoteMigrationState>) {
  using S = NoteMigrationState;
  static const json::Record<S> d(json::struct_name("NoteMigrationState"), json::kLenient,
                                 {json::required<&S::notebookId>("notebookId"), json::required<&S::phase>("phase"),
                                  json::optional<&S::preflight>("preflight"),
                                  json::optional<&S::blockerReason>("blockerReason"),
                                  json::optional<&S::checkpoint>("checkpoint"),
                                  json::optional<&S::evidence>("evidence")});
  return d;
}

// ---- Records the relay keeps and returns.

// The projection of a notebook's catalog that a device attests. Every key
// is required ("snapshotUptoSeq" included).
struct NoteMigrationRelayCheckpoint {
  uint64_t count = 0;
  std::string canonicalHash;
  std::string parentGraphHash;
  std::string orderHash;
  std::string tombstoneHash;
  int64_t snapshotUptoSeq = 0;
  bool lateJoinVerified = false;
  friend bool operator==(const NoteMigrationRelayCheckpoint&, const NoteMigrationRelayCheckpoint&) = default;
};
inline const json::Record<NoteMigrationRelayCheckpoint>& json_descriptor(
    std::type_identity<NoteMigrationRelayCheckpoint>) {
  using C = NoteMigrationRelayCheckpoint;
  static const json::Record<C> d(
      json::struct_name("NoteMigrationRelayCheckpoint"), json::kLenient,
      {json::required<&C::count>("count"), json::required<&C::canonicalHash>("canonicalHash"),
       json::required<&C::parentGraphHash>("parentGraphHash"), json::required<&C::orderHash>("orderHash"),
       json::required<&C::tombstoneHash>("tombstoneHash"), json::required<&C::snapshotUptoSeq>("snapshotUptoSeq"),
       json::required<&C::lateJoinVerified>("lateJoinVerified")});
  return d;
}

// One device's signed attestation as the relay stores it: the fields of the
// signed statement without "typ" and "roomId", plus the signature and the
// relay's "updatedAt".
template <class Checkpoint>
struct AttestationRelayRecord {
  std::string callerPub;
  Checkpoint checkpoint;
  int64_t iat = 0;
  std::string sig;
  int64_t updatedAt = 0;
  friend bool operator==(const AttestationRelayRecord&, const AttestationRelayRecord&) = default;
};
using RowMigrationAttestationRelayRecord = AttestationRelayRecord<MigrationBackfillCheckpoint>;
using NoteMigrationAttestationRelayRecord = AttestationRelayRecord<NoteMigrationRelayCheckpoint>;

template <class Checkpoint>
struct AttestationListResp {
  std::vector<AttestationRelayRecord<Checkpoint>> attestations;
};
using RowMigrationAttestationListResp = AttestationListResp<MigrationBackfillCheckpoint>;
using NoteMigrationAttestationListResp = AttestationListResp<NoteMigrationRelayCheckpoint>;

// The owner's signed decision to switch a notebook to the native catalog.
struct NoteMigrationNativeCutoverReceipt {
  std::string ownerPub;
  std::string peerPub;
  NoteMigrationRelayCheckpoint checkpoint;
  int64_t ownerAttestationIat = 0;
  std::string ownerAttestationSig;
  int64_t peerAttestationIat = 0;
  std::string peerAttestationSig;
  int64_t markerUptoSeq = 0;
  int64_t iat = 0;
  std::string sig;
  friend bool operator==(const NoteMigrationNativeCutoverReceipt&, const NoteMigrationNativeCutoverReceipt&) = default;
};
const json::Record<NoteMigrationNativeCutoverReceipt>& json_descriptor(
    std::type_identity<NoteMigrationNativeCutoverReceipt>);

// The relay's reply on the native cutover path; no receipt when absent or
// null.
struct NoteMigrationNativeCutoverResp {
  std::optional<NoteMigrationNativeCutoverReceipt> receipt;
};
const json::Record<NoteMigrationNativeCutoverResp>& json_descriptor(
    std::type_identity<NoteMigrationNativeCutoverResp>);

const json::Record<RowMigrationAttestationRelayRecord>& json_descriptor(
    std::type_identity<RowMigrationAttestationRelayRecord>);
const json::Record<NoteMigrationAttestationRelayRecord>& json_descriptor(
    std::type_identity<NoteMigrationAttestationRelayRecord>);
const json::Record<RowMigrationAttestationListResp>& json_descriptor(
    std::type_identity<RowMigrationAttestationListResp>);
const json::Record<NoteMigrationAttestationListResp>& json_descriptor(
    std::type_identity<NoteMigrationAttestationListResp>);

}  // namespace morva::codecs
