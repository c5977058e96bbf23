#pragma once
// The derived index of note bodies: plain text for full-text search, word
// counts and excerpts, backlinks and task/mention references. It is filled
// by the application one note at a time or in ordered rebuild batches, and
// it is strictly local: nothing here becomes a note operation, a register,
// a snapshot entry or an outbox entry.
//
// Every function requires that the caller holds the row-store lock; the
// writers run their own IMMEDIATE transaction and leave nothing behind on
// a failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/sync/note_records.h"
#include "morva/row_store/sql.h"
#include "support/clock.h"

namespace morva::row_store::note_derived {

using codecs::NoteDerivedProjection;
using codecs::NoteDerivedRebuildBatch;
using codecs::NoteDerivedRebuildCheckpoint;
using codecs::NoteDerivedReferenceKind;

inline constexpr size_t kMaxBodyBytes = 8388608;
inline constexpr size_t kMaxRevisionBytes = 1048576;
inline constexpr size_t kMaxLinks = 1000;
inline constexpr size_t kExcerptChars = 280;
inline constexpr size_t kMaxRebuildProjections = 1000;
inline constexpr uint64_t kMaxRebuildBodyBytes = 33554432;
inline constexpr size_t kMaxQueryBytes = 512;
inline constexpr size_t kMaxQueryTokens = 32;

// 1 to 512 bytes, no control character (below U+0020, U+007F to U+009F);
// else "invalid <label>". White space alone is accepted.
Result<void> validate_id(std::string_view text, std::string_view label);
Result<void> validate_projection(const NoteDerivedProjection& p);
// 1 to 1000, else "<label> limit must be 1...1000" (limit kind).
Result<void> validate_limit(uint32_t limit, std::string_view label);

// Words are maximal runs of characters without the White_Space property.
uint64_t word_count(std::string_view body);
// The words joined by single spaces, cut after 280 characters.
std::string excerpt(std::string_view body);

// The FTS5 query of a search text: its letter/number runs, each quoted,
// joined by " AND "; empty when there are none. Longer than 512 bytes or
// more than 32 runs is a limit error.
Result<std::string> normalized_fts_query(std::string_view query);

// Replaces the note's rows with the projection (scope and catalog binding
// checked first).
Result<void> upsert_projection(Db& db, const NoteDerivedProjection& p, const support::Clock& clock);
// Removes the note's rows; no catalog row is needed.
Result<void> delete_projection(Db& db, std::string_view note_id, std::string_view notebook_id);

// The answers of the three queries, as compact JSON arrays.
Result<std::string> backlinks_json(Db& db, std::string_view notebook_id, std::string_view target_note_id,
                                   uint32_t limit);
Result<std::string> references_json(Db& db, std::string_view notebook_id, NoteDerivedReferenceKind kind,
                                    std::string_view target_id, uint32_t limit);
Result<std::string> search_json(Db& db, std::string_view notebook_id, std::string_view query, uint32_t limit);

// Rebuild of a whole notebook: clear, then batches that each continue from
// the stored cursor; a repeated batch id is answered from its record.
Result<void> validate_batch(const NoteDerivedRebuildBatch& batch);
// Lower-case hex SHA-256 of the batch's compact JSON.
std::string input_hash(const NoteDerivedRebuildBatch& batch);
Result<NoteDerivedRebuildCheckpoint> rebuild_clear(Db& db, std::string_view notebook_id, const support::Clock& clock);
Result<NoteDerivedRebuildCheckpoint> apply_rebuild_batch(Db& db, const NoteDerivedRebuildBatch& batch,
                                                         const support::Clock& clock);

}  // namespace morva::row_store::note_derived
