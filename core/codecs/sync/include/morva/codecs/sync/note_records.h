#pragma once
// Records of the note catalog: register values, note operations and moves,
// the room payload that carries either, snapshot registers, derived
// references and projections, and the replies of the catalog calls.
//
// Readers accept every well-formed record; whether an operation is allowed
// (version, bounds, clocks, roles) is the note catalog's decision.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morva/codecs/sync/json_io.h"

namespace morva::codecs {

// ---- Register value.

// The typed value of one note register: {"kind":…,"value":…}. Its written
// text is also the stored form of a register and enters snapshot hashes, so
// the writer's output must never change.
struct NoteValue {
  enum class Kind : uint8_t { kNull, kText, kInteger, kBoolean, kBytes };
  Kind kind = Kind::kNull;
  std::string text;     // kText
  int64_t integer = 0;  // kInteger
  bool boolean = false;  // kBoolean
  support::Bytes bytes;  // kBytes

  static NoteValue null() { return {}; }
  static NoteValue of_text(std::string v) { return {Kind::kText, std::move(v), 0, false, {}}; }
  static NoteValue of_integer(int64_t v) { return {Kind::kInteger, {}, v, false, {}}; }
  static NoteValue of_boolean(bool v) { return {Kind::kBoolean, {}, 0, v, {}}; }
  static NoteValue of_bytes(support::Bytes v) { return {Kind::kBytes, {}, 0, false, std::move(v)}; }

  // Equal when the kinds match and the payloads of that kind match.
  friend bool operator==(const NoteValue& a, const NoteValue& b);
};

// Adjacently tagged by "kind" with the payload under "value"; the two keys
// may come in either order. Array form [kind, payload]. Inside a held value
// (a room payload read as NoteCatalogMutation) the kind of the array form
// may also be given by its position 0 to 4.
struct NoteValueCodec {
  static json::Status read(json::Source& s, NoteValue& out);
  static void write(json::Writer& w, const NoteValue& v);
};

}  // namespace morva::codecs

template <>
struct support::json::Codec<morva::codecs::NoteValue> : morva::codecs::NoteValueCodec {};

namespace morva::codecs {

// ---- Operations.

struct NoteFieldChange {
  std::string fieldId;
  NoteValue value;
  bool tombstone = false;
  friend bool operator==(const NoteFieldChange&, const NoteFieldChange&) = default;
};
inline const json::Record<NoteFieldChange>& json_descriptor(std::type_identity<NoteFieldChange>) {
  static const json::Record<NoteFieldChange> d(json::struct_name("NoteFieldChange"), json::kLenient,
                                                {json::required<&NoteFieldChange::fieldId>("fieldId"),
                                                 json::required<&NoteFieldChange::value>("value"),
                                                 json::required<&NoteFieldChange::tombstone>("tombstone")});
  return d;
}

// Writes one or more registers of one note.
struct NoteOp {
  uint16_t version = 0;
  std::string opId;
  std::string notebookId;
  std::string noteId;
  std::string actorPub;
  int64_t hlcWall = 0;
  int64_t hlcCounter = 0;
  std::vector<NoteFieldChange> fields;
  friend bool operator==(const NoteOp&, const NoteOp&) = default;
};
inline const json::Record<NoteOp>& json_descriptor(std::type_identity<NoteOp>) {
  static const json::Record<NoteOp> d(json::struct_name("NoteOp"), json::kLenient,
                                       {json::required<&NoteOp::version>("version"),
                                        json::required<&NoteOp::opId>("opId"),
                                        json::required<&NoteOp::notebookId>("notebookId"),
                                        json::required<&NoteOp::noteId>("noteId"),
                                        json::required<&NoteOp::actorPub>("actorPub"),
                                        json::required<&NoteOp::hlcWall>("hlcWall"),
                                        json::required<&NoteOp::hlcCounter>("hlcCounter"),
                                        json::required<&NoteOp::fields>("fields")});
  return d;
}

// Moves one note from one notebook into another.
struct NoteMove {
  uint16_t version = 0;
  std::string moveId;
  std::string noteId;
  std::string sourceNotebookId;
  std::string targetNotebookId;
  std::optional<std::string> targetParentId;
  std::string targetSortKey;
  std::string actorPub;
  int64_t hlcWall = 0;
  int64_t hlcCounter = 0;
  friend bool operator==(const NoteMove&, const NoteMove&) = default;
};
inline const json::Record<NoteMove>& json_descriptor(std::type_identity<NoteMove>) {
  static const json::Record<NoteMove> d(json::struct_name("NoteMove"), json::kLenient,
                                         {json::required<&NoteMove::version>("version"),
                                          json::required<&NoteMove::moveId>("moveId"),
                                          json::required<&NoteMove::noteId>("noteId"),
                                          json::required<&NoteMove::sourceNotebookId>("sourceNotebookId"),
                                          json::required<&NoteMove::targetNotebookId>("targetNotebookId"),
                                          json::optional<&NoteMove::targetParentId>("targetParentId"),
                                          json::required<&NoteMove::targetSortKey>("targetSortKey"),
                                          json::required<&NoteMove::actorPub>("actorPub"),
                                          json::required<&NoteMove::hlcWall>("hlcWall"),
                                          json::required<&NoteMove::hlcCounter>("hlcCounter")});
  return d;
}

// The plaintext of a note catalog room envelope: an op or a move, without a
// tag. Because undeclared keys are skipped, a payload that carries every
// key of both records reads as a NoteOp.
using NoteCatalogMutation = std::variant<NoteOp, NoteMove>;
inline const json::Untagged<NoteCatalogMutation>& json_descriptor(std::type_identity<NoteCatalogMutation>) {
  static const json::Untagged<NoteCatalogMutation> d("NoteCatalogMutation");
  return d;
}

enum class NoteBridgeDirection : uint8_t { kLegacyToCatalog, kCatalogToLegacy };
inline const json::NameEnum<NoteBridgeDirection>& json_descriptor(std::type_identity<NoteBridgeDirection>) {
  static const json::NameEnum<NoteBridgeDirection> d(
      "NoteBridgeDirection", {{"legacy_to_catalog", NoteBridgeDirection::kLegacyToCatalog},
                              {"catalog_to_legacy", NoteBridgeDirection::kCatalogToLegacy}});
  return d;
}
// The column text of a direction, and back (exact names only).
std::string_view note_bridge_direction_name(NoteBridgeDirection d);
std::optional<NoteBridgeDirection> parse_note_bridge_direction(std::string_view column);

// One entry of the dual-write journal between the legacy page list and the
// note catalog: an opaque payload with its SHA-256 and one done-flag per
// half.
struct NoteBridgeIntent {
  std::string opId;
  std::string notebookId;
  std::string noteId;
  NoteBridgeDirection direction = NoteBridgeDirection::kLegacyToCatalog;
  support::Bytes payload;
  std::string payloadHash;
  bool legacyDone = false;
  bool catalogDone = false;
  friend bool operator==(const NoteBridgeIntent&, const NoteBridgeIntent&) = default;
};
inline const json::Record<NoteBridgeIntent>& json_descriptor(std::type_identity<NoteBridgeIntent>) {
  using I = NoteBridgeIntent;
  static const json::Record<I> d(json::struct_name("NoteBridgeIntent"), json::kLenient,
                                 {json::required<&I::opId>("opId"), json::required<&I::notebookId>("notebookId"),
                                  json::required<&I::noteId>("noteId"), json::required<&I::direction>("direction"),
                                  json::required<&I::payload>("payload"),
                                  json::required<&I::payloadHash>("payloadHash"),
                                  json::required<&I::legacyDone>("legacyDone"),
                                  json::required<&I::catalogDone>("catalogDone")});
  return d;
}

// True when some change of the op sets "body_state" to `state` ("ready" or
// "creating") without deleting it.
bool writes_body_state(const std::vector<NoteFieldChange>& fields, std::string_view state);

// ---- Snapshot register.

// One register of the note catalog inside a snapshot chunk. Byte strings
// are arrays of integers 0 to 255; "value" is null for a tombstone.
struct NoteSnapshotRegister {
  std::string noteId;
  std::string fieldId;
  std::optional<support::Bytes> value;
  int64_t hlcWall = 0;
  int64_t hlcCounter = 0;
  support::Bytes actorId;
  bool tombstone = false;
  friend bool operator==(const NoteSnapshotRegister&, const NoteSnapshotRegister&) = default;
};
inline const json::Record<NoteSnapshotRegister>& json_descriptor(std::type_identity<NoteSnapshotRegister>) {
  static const json::Record<NoteSnapshotRegister> d(json::struct_name("NoteSnapshotRegister"), json::kLenient,
                                                     {json::required<&NoteSnapshotRegister::noteId>("noteId"),
                                                      json::required<&NoteSnapshotRegister::fieldId>("fieldId"),
                                                      json::optional<&NoteSnapshotRegister::value>("value"),
                                                      json::required<&NoteSnapshotRegister::hlcWall>("hlcWall"),
                                                      json::required<&NoteSnapshotRegister::hlcCounter>("hlcCounter"),
                                                      json::required<&NoteSnapshotRegister::actorId>("actorId"),
                                                      json::required<&NoteSnapshotRegister::tombstone>("tombstone")});
  return d;
}

// ---- Derived references and projections.

enum class NoteDerivedReferenceKind : uint8_t { kTask, kMention };
inline const json::NameEnum<NoteDerivedReferenceKind>& json_descriptor(
    std::type_identity<NoteDerivedReferenceKind>) {
  static const json::NameEnum<NoteDerivedReferenceKind> d(
      "NoteDerivedReferenceKind", {{"task", NoteDerivedReferenceKind::kTask},
                                   {"mention", NoteDerivedReferenceKind::kMention}});
  return d;
}

// A task or mention found in a note's body. The page-body layer writes a
// list of them and the derived index reads the same text back, so one
// record serves both sides.
struct NoteDerivedReference {
  NoteDerivedReferenceKind kind = NoteDerivedReferenceKind::kTask;
  std::string targetId;
  friend bool operator==(const NoteDerivedReference&, const NoteDerivedReference&) = default;
};
inline const json::Record<NoteDerivedReference>& json_descriptor(std::type_identity<NoteDerivedReference>) {
  static const json::Record<NoteDerivedReference> d(json::struct_name("NoteDerivedReference"), json::kLenient,
                                                     {json::required<&NoteDerivedReference::kind>("kind"),
                                                      json::required<&NoteDerivedReference::targetId>("targetId")});
  return d;
}
using SevoDerivedReference = NoteDerivedReference;
using SevoDerivedReferenceKind = NoteDerivedReferenceKind;

// The input from which the derived index of one note is rebuilt.
struct NoteDerivedProjection {
  std::string noteId;
  std::string notebookId;
  std::string bodyText;
  std::optional<support::Bytes> bodyRevision;
  std::vector<std::string> backlinks;
  std::vector<NoteDerivedReference> references;
  friend bool operator==(const NoteDerivedProjection&, const NoteDerivedProjection&) = default;
};
inline const json::Record<NoteDerivedProjection>& json_descriptor(std::type_identity<NoteDerivedProjection>) {
  static const json::Record<NoteDerivedProjection> d(
      json::struct_name("NoteDerivedProjection"), json::kLenient,
      {json::required<&NoteDerivedProjection::noteId>("noteId"),
       json::required<&NoteDerivedProjection::notebookId>("notebookId"),
       json::required<&NoteDerivedProjection::bodyText>("bodyText"),
       json::optional<&NoteDerivedProjection::bodyRevision>("bodyRevision"),
       json::required<&NoteDerivedProjection::backlinks>("backlinks"),
       json::required<&NoteDerivedProjection::references>("references")});
  return d;
}

// One batch of a notebook's derived-index rebuild. Its compact text is
// hashed to recognise a repeated batch, so the key order is fixed.
struct NoteDerivedRebuildBatch {
  std::string notebookId;
  std::string batchId;
  std::optional<std::string> expectedCursor;
  std::vector<NoteDerivedProjection> projections;
  bool complete = false;
  bool cancel = false;
  friend bool operator==(const NoteDerivedRebuildBatch&, const NoteDerivedRebuildBatch&) = default;
};
inline const json::Record<NoteDerivedRebuildBatch>& json_descriptor(std::type_identity<NoteDerivedRebuildBatch>) {
  using R = NoteDerivedRebuildBatch;
  static const json::Record<R> d(json::struct_name("NoteDerivedRebuildBatch"), json::kLenient,
                                 {json::required<&R::notebookId>("notebookId"),
                                  json::required<&R::batchId>("batchId"),
                                  json::optional<&R::expectedCursor>("expectedCursor"),
                                  json::required<&R::projections>("projections"),
                                  json::required<&R::complete>("complete"),
                                  json::required<&R::cancel>("cancel")});
  return d;
}

// ---- Replies of the catalog calls (written only; every key always
// written, an absent value as null).

struct NoteCatalogDto {
  std::string id;
  std::string notebookId;
  std::optional<std::string> parentId;
  std::string kind;
  std::string title;
  std::optional<std::string> icon;
  std::optional<std::string> cover;
  std::string sortKey;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  bool archived = false;
  bool trashed = false;
  std::string bodyState;
  std::optional<int64_t> wordCount;
  std::optional<std::string> excerpt;
  uint64_t metadataGeneration = 0;
};
inline const json::Record<NoteCatalogDto>& json_descriptor(std::type_identity<NoteCatalogDto>) {
  static const json::Record<NoteCatalogDto> d(json::struct_name("NoteCatalogDto"), json::kLenient,
                                               {json::required<&NoteCatalogDto::id>("id"),
                                                json::required<&NoteCatalogDto::notebookId>("notebookId"),
                                                json::optional<&NoteCatalogDto::parentId>("parentId"),
                                                json::required<&NoteCatalogDto::kind>("kind"),
                                                json::required<&NoteCatalogDto::title>("title"),
                                                json::optional<&NoteCatalogDto::icon>("icon"),
                                                json::optional<&NoteCatalogDto::cover>("cover"),
                                                json::required<&NoteCatalogDto::sortKey>("sortKey"),
                                                json::required<&NoteCatalogDto::createdAt>("createdAt"),
                                                json::required<&NoteCatalogDto::updatedAt>("updatedAt"),
                                                json::required<&NoteCatalogDto::archived>("archived"),
                                                json::required<&NoteCatalogDto::trashed>("trashed"),
                                                json::required<&NoteCatalogDto::bodyState>("bodyState"),
                                                json::optional<&NoteCatalogDto::wordCount>("wordCount"),
                                                json::optional<&NoteCatalogDto::excerpt>("excerpt"),
                                                json::required<&NoteCatalogDto::metadataGeneration>(
                                                    "metadataGeneration")});
  return d;
}

struct NoteCatalogWindow {
  std::vector<NoteCatalogDto> notes;
  std::optional<std::string> nextCursor;
  uint64_t generation = 0;
};
inline const json::Record<NoteCatalogWindow>& json_descriptor(std::type_identity<NoteCatalogWindow>) {
  static const json::Record<NoteCatalogWindow> d(json::struct_name("NoteCatalogWindow"), json::kLenient,
                                                  {json::required<&NoteCatalogWindow::notes>("notes"),
                                                   json::optional<&NoteCatalogWindow::nextCursor>("nextCursor"),
                                                   json::required<&NoteCatalogWindow::generation>("generation")});
  return d;
}

struct NoteApplyResult {
  bool duplicate = false;
  std::vector<std::string> changedNoteIds;
  uint64_t generation = 0;
};
inline const json::Record<NoteApplyResult>& json_descriptor(std::type_identity<NoteApplyResult>) {
  static const json::Record<NoteApplyResult> d(json::struct_name("NoteApplyResult"), json::kLenient,
                                                {json::required<&NoteApplyResult::duplicate>("duplicate"),
                                                 json::required<&NoteApplyResult::changedNoteIds>("changedNoteIds"),
                                                 json::required<&NoteApplyResult::generation>("generation")});
  return d;
}

struct NoteDerivedRebuildCheckpoint {
  std::string notebookId;
  std::optional<std::string> cursorNoteId;
  uint64_t processedCount = 0;
  bool complete = false;
  bool cancelled = false;
  uint64_t generation = 0;
};
inline const json::Record<NoteDerivedRebuildCheckpoint>& json_descriptor(
    std::type_identity<NoteDerivedRebuildCheckpoint>) {
  static const json::Record<NoteDerivedRebuildCheckpoint> d(
      json::struct_name("NoteDerivedRebuildCheckpoint"), json::kLenient,
      {json::required<&NoteDerivedRebuildCheckpoint::notebookId>("notebookId"),
       json::optional<&NoteDerivedRebuildCheckpoint::cursorNoteId>("cursorNoteId"),
       json::required<&NoteDerivedRebuildCheckpoint::processedCount>("processedCount"),
       json::required<&NoteDerivedRebuildCheckpoint::complete>("complete"),
       json::required<&NoteDerivedRebuildCheckpoint::cancelled>("cancelled"),
       json::required<&NoteDerivedRebuildCheckpoint::generation>("generation")});
  return d;
}

}  // namespace morva::codecs
