#include "morva/codecs/sync/migration_records.h"

#include <array>

namespace morva::codecs {

const json::Record<NoteMigrationEvidence>& json_descriptor(std::type_identity<NoteMigrationEvidence>) {
  using E = NoteMigrationEvidence;
  static const json::Record<E> d(
      json::struct_name("NoteMigrationEvidence"), json::kLenient,
      {json::required<&E::notebookId>("notebookId"), json::required<&E::localClientId>("localClientId"),
       json::required<&E::peerClientId>("peerClientId"), json::required<&E::localCount>("localCount"),
       json::required<&E::peerCount>("peerCount"), json::required<&E::localCanonicalHash>("localCanonicalHash"),
       json::required<&E::peerCanonicalHash>("peerCanonicalHash"),
       json::required<&E::localParentGraphHash>("localParentGraphHash"),
       json::required<&E::peerParentGraphHash>("peerParentGraphHash"),
       json::required<&E::localOrderHash>("localOrderHash"), json::required<&E::peerOrderHash>("peerOrderHash"),
       json::required<&E::localTombstoneHash>("localTombstoneHash"),
       json::required<&E::peerTombstoneHash>("peerTombstoneHash"),
       json::required<&E::localSnapshotUptoSeq>("localSnapshotUptoSeq"),
       json::required<&E::peerSnapshotUptoSeq>("peerSnapshotUptoSeq"),
       json::required<&E::lateJoinVerified>("lateJoinVerified"),
       json::required<&E::notebookSchemaGateObserved>("notebookSchemaGateObserved"),
       json::required<&E::noteCatalogSchemaGateObserved>("noteCatalogSchemaGateObserved")});
  return d;
}

namespace {

constexpr std::array<std::string_view, 5> kNotePhaseNames = {"legacy", "shadow", "dual", "verified", "native"};
constexpr std::array<std::string_view, 7> kRowPhaseNames = {"legacy", "preflight", "gated_v3", "shadow",
                                                            "dual",   "verified",  "native"};

template <class E, size_t N>
std::optional<E> parse_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

const json::NameEnum<NoteMigrationPhase>& json_descriptor(std::type_identity<NoteMigrationPhase>) {
  static const json::NameEnum<NoteMigrationPhase> d("NoteMigrationPhase",
                                                    {{kNotePhaseNames[0], NoteMigrationPhase::kLegacy},
                                                     {kNotePhaseNames[1], NoteMigrationPhase::kShadow},
                                                     {kNotePhaseNames[2], NoteMigrationPhase::kDual},
                                                     {kNotePhaseNames[3], NoteMigrationPhase::kVerified},
                                                     {kNotePhaseNames[4], NoteMigrationPhase::kNative}});
  return d;
}

std::string_view note_migration_phase_name(NoteMigrationPhase p) { return kNotePhaseNames[static_cast<size_t>(p)]; }

std::optional<NoteMigrationPhase> parse_note_migration_phase(std::string_view name) {
  return parse_name<NoteMigrationPhase>(kNotePhaseNames, name);
}

std::string_view row_migration_phase_name(RowMigrationPhase p) { return kRowPhaseNames[static_cast<size_t>(p)]; }

std::optional<RowMigrationPhase> parse_row_migration_phase(std::string_view name) {
  return parse_name<RowMigrationPhase>(kRowPhaseNames, name);
}

namespace {

template <class C>
json::Record<AttestationRelayRecord<C>> attestation_record(std::string_view name) {
  using R = AttestationRelayRecord<C>;
  return json::Record<R>(json::struct_name(name), json::kLenient,
                         {json::required<&R::callerPub>("callerPub"), json::required<&R::checkpoint>("checkpoint"),
                          json::required<&R::iat>("iat"), json::required<&R::sig>("sig"),
                          json::required<&R::updatedAt>("updatedAt")});
}

template <class C>
json::Record<AttestationListResp<C>> attestation_list(std::string_view name) {
  using R = AttestationListResp<C>;
  return json::Record<R>(json::struct_name(name), json::kLenient,
                         {json::required<&R::attestations>("attestations")});
}

}  // namespace

const json::Record<RowMigrationAttestationRelayRecord>& json_descriptor(
    std::type_identity<RowMigrationAttestationRelayRecord>) {
  static const auto d = attestation_record<MigrationBackfillCheckpoint>("RowMigrationAttestationRelayRecord");
  return d;
}

const json::Record<NoteMigrationAttestationRelayRecord>& json_descriptor(
    std::type_identity<NoteMigrationAttestationRelayRecord>) {
  static const auto d = attestation_record<NoteMigrationRelayCheckpoint>("NoteMigrationAttestationRelayRecord");
  return d;
}

const json::Record<RowMigrationAttestationListResp>& json_descriptor(
    std::type_identity<RowMigrationAttestationListResp>) {
  static const auto d = attestation_list<MigrationBackfillCheckpoint>("RowMigrationAttestationListResp");
  return d;
}

const json::Record<NoteMigrationAttestationListResp>& json_descriptor(
    std::type_identity<NoteMigrationAttestationListResp>) {
  static const auto d = attestation_list<NoteMigrationRelayCheckpoint>("NoteMigrationAttestationListResp");
  return d;
}

const json::Record<NoteMigrationNativeCutoverReceipt>& json_descriptor(
    std::type_identity<NoteMigrationNativeCutoverReceipt>) {
  using R = NoteMigrationNativeCutoverReceipt;
  static const json::Record<R> d(
      json::struct_name("NoteMigrationNativeCutoverReceipt"), json::kLenient,
      {json::required<&R::ownerPub>("ownerPub"), json::required<&R::peerPub>("peerPub"),
       json::required<&R::checkpoint>("checkpoint"),
       json::required<&R::ownerAttestationIat>("ownerAttestationIat"),
       json::required<&R::ownerAttestationSig>("ownerAttestationSig"),
       json::required<&R::peerAttestationIat>("peerAttestationIat"),
       json::required<&R::peerAttestationSig>("peerAttestationSig"),
       json::required<&R::markerUptoSeq>("markerUptoSeq"), json::required<&R::iat>("iat"),
       json::required<&R::sig>("sig")});
  return d;
}

const json::Record<NoteMigrationNativeCutoverResp>& json_descriptor(
    std::type_identity<NoteMigrationNativeCutoverResp>) {
  using R = NoteMigrationNativeCutoverResp;
  static const json::Record<R> d(json::struct_name("NoteMigrationNativeCutoverResp"), json::kLenient,
                                 {json::optional<&R::receipt>("receipt")});
  return d;
}

}  // namespace morva::codecs
