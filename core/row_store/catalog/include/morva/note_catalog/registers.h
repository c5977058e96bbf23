#pragma once
// The note registers (one last-writer-wins register per note and field)
// and the catalog row rebuilt from them.
//
// Every function here runs on the row store's main connection while the
// caller holds the row-store lock and has opened a transaction; none of
// them begins, commits or rolls back, so on a failure the caller rolls back
// everything written so far.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "morva/note_catalog/ops.h"
#include "morva/row_store/sql.h"

namespace morva::row_store::note_catalog {

using codecs::NoteApplyResult;

// Writes registers under last-writer-wins: a write lands only when its
// stamp is strictly greater than the stored one. Statements are prepared
// once; the writer lives no longer than the transaction it writes in.
class RegisterWriter {
 public:
  static Result<RegisterWriter> prepare(Db& db);
  // True when the register was written. `value` is absent for a tombstone.
  Result<bool> put(std::string_view note_id, std::string_view field_id, const std::optional<support::Bytes>& value,
                   const NoteStamp& stamp, bool tombstone);

 private:
  RegisterWriter(Stmt read, Stmt write) : read_(std::move(read)), write_(std::move(write)) {}
  Stmt read_;
  Stmt write_;
};

// Requires: `op` passed validate_op. Merges the op's field changes by stamp
// order (an equal stamp never overwrites), binds a new note to the op's
// notebook and rebuilds the catalog row when a register changed. An op for
// the notebook a note has completely moved away from is a duplicate. With
// a relay sequence of at least 0 the result's generation is that sequence.
Result<NoteApplyResult> apply_note_op(Db& db, const NoteOp& op, std::optional<int64_t> relay_seq = std::nullopt);

// The notebook the note is bound to, none when it is bound to no notebook.
Result<std::optional<std::string>> note_binding(Db& db, std::string_view note_id);

// Rebuilds the note's catalog row from its registers under `notebook_id`;
// returns the new metadata generation. The row's word count and excerpt
// columns are never written here.
Result<uint64_t> materialize_catalog_row(Db& db, std::string_view note_id, std::string_view notebook_id);

// 0 without a catalog row; a negative stored value is an error.
Result<uint64_t> load_metadata_generation(Db& db, std::string_view note_id);

// Only whether the statement yields a row (the first is read, the rest
// discarded); values bound as ?1, ?2 in order.
Result<bool> row_exists(Db& db, std::string_view sql, std::string_view first,
                        std::optional<std::string_view> second = std::nullopt);

// The notebook's catalog may be read or changed here only while its scope
// row is allowed: "note catalog notebook scope is not authenticated".
Result<void> require_note_scope(Db& db, std::string_view notebook_id);

// A note's page body may be opened under its notebook's key only while the
// note sits in that notebook, is not trashed, its body is ready and the
// notebook's scope is allowed.
Result<void> require_note_body_scope(Db& db, std::string_view note_id, std::string_view notebook_id);

// Records the notebook's scope (allowed or not), as the role resolution does.
Result<void> record_note_scope(Db& db, std::string_view notebook_id, bool allowed);

}  // namespace morva::row_store::note_catalog
