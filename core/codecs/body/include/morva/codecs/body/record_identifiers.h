#pragma once
// Key and variant tables of the core's row, note and sync records that are
// fixed together with the body protocol: the codecs that own those records
// declare their descriptors from these tables, so that every reader matches
// the same names in the same order (the order of array forms, of missing-key
// checks and of the lists in unknown-key and unknown-variant errors).
#include <array>
#include <string_view>

namespace morva::codecs::record_ids {

// ---- Keys of lenient records, in declaration order.
inline constexpr std::array<std::string_view, 8> kNoteOpKeys = {
    "version", "opId", "notebookId", "noteId", "actorPub", "hlcWall", "hlcCounter", "fields"};
inline constexpr std::array<std::string_view, 10> kNoteMoveKeys = {
    "version",          "moveId",          "noteId",        "sourceNotebookId", "targetNotebookId",
    "targetParentId",   "targetSortKey",   "actorPub",      "hlcWall",          "hlcCounter"};
inline constexpr std::array<std::string_view, 3> kNoteFieldChangeKeys = {"fieldId", "value", "tombstone"};
inline constexpr std::array<std::string_view, 8> kNoteBridgeIntentKeys = {
    "opId", "notebookId", "noteId", "direction", "payload", "payloadHash", "legacyDone", "catalogDone"};
inline constexpr std::array<std::string_view, 6> kMigrationBackfillCheckpointKeys = {
    "lastRowId", "count", "canonicalHash", "schemaRevision", "snapshotUptoSeq", "complete"};

// ---- Variant names, in declaration order.

// Adjacently tagged: tag key "kind", content key "value".
inline constexpr std::string_view kNoteValueTagKey = "kind";
inline constexpr std::string_view kNoteValueContentKey = "value";
inline constexpr std::array<std::string_view, 5> kNoteValueVariants = {"null", "text", "integer", "boolean", "bytes"};

inline constexpr std::array<std::string_view, 6> kRowValueKindVariants = {"null", "integer", "real",
                                                                          "text", "boolean", "json"};
inline constexpr std::array<std::string_view, 2> kNoteBridgeDirectionVariants = {"legacy_to_catalog",
                                                                                 "catalog_to_legacy"};
inline constexpr std::array<std::string_view, 10> kRowFilterOperatorVariants = {
    "eq", "neq", "contains", "notContains", "empty", "notEmpty", "gt", "lt", "gte", "lte"};
inline constexpr std::array<std::string_view, 5> kNoteMigrationPhaseVariants = {"legacy", "shadow", "dual",
                                                                                "verified", "native"};
inline constexpr std::array<std::string_view, 2> kRowSortDirectionVariants = {"asc", "desc"};

// Internally tagged by "t".
inline constexpr std::string_view kServerFrameTagKey = "t";
inline constexpr std::array<std::string_view, 7> kServerFrameVariants = {"batch",    "update",    "ack",  "synced",
                                                                         "snapshot", "awareness", "error"};

// A note-catalog mutation read from a whole text is tried as a NoteOp, then
// as a NoteMove; when neither reads, this enumeration name stands in the
// error ("data did not match any variant of untagged enum ...").
inline constexpr std::string_view kNoteCatalogMutationName = "NoteCatalogMutation";

}  // namespace morva::codecs::record_ids
