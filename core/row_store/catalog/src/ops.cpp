#include "morva/note_catalog/ops.h"

#include <algorithm>
#include <set>

#include "morva/codecs/sync/json_io.h"
#include "morva/row_store/sql.h"
#include "support/encoding.h"
#include "support/utf8.h"

namespace morva::row_store::note_catalog {

bool is_note_field(std::string_view field_id) {
  return std::find(kNoteFields.begin(), kNoteFields.end(), field_id) != kNoteFields.end();
}

bool is_required_note_field(std::string_view field_id) {
  return std::find(kRequiredNoteFields.begin(), kRequiredNoteFields.end(), field_id) != kRequiredNoteFields.end();
}

Result<void> validate_id(std::string_view text, std::string_view subject) {
  if (text.size() > kMaxIdBytes || support::trim_unicode_space(text).empty()) {
    return support::fail(schema_error(std::string(subject) + " is empty or exceeds its bound"));
  }
  return {};
}

bool is_valid_parent_id(std::optional<std::string_view> parent_id) {
  return !parent_id || validate_id(*parent_id, "parent id");
}

bool is_valid_optional_identifier(std::optional<std::string_view> id) {
  if (!id) return true;
  if (id->empty() || id->size() > kMaxIdBytes) return false;
  return std::all_of(id->begin(), id->end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_';
  });
}

Result<ActorBytes> decode_actor(std::string_view text) {
  auto bytes = text.size() == 64 ? support::from_hex(text) : std::nullopt;
  if (!bytes || bytes->size() != 32) return support::fail(schema_error("note actor must be a 32-byte hex public key"));
  ActorBytes out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::strong_ordering compare_stamp(const NoteStamp& a, const NoteStamp& b) {
  if (auto c = a.wall <=> b.wall; c != 0) return c;
  if (auto c = a.counter <=> b.counter; c != 0) return c;
  return std::lexicographical_compare_three_way(a.actor.begin(), a.actor.end(), b.actor.begin(), b.actor.end());
}

std::string encode_value(const NoteValue& value) { return codecs::to_json(value); }

Result<void> validate_op(const NoteOp& op) {
  if (op.version != 1) return support::fail(schema_error("unsupported note operation version"));
  if (auto r = validate_id(op.opId, "operation id"); !r) return r;
  if (auto r = validate_id(op.notebookId, "notebook id"); !r) return r;
  if (auto r = validate_id(op.noteId, "note id"); !r) return r;
  if (op.hlcWall < 0 || op.hlcCounter < 0 || op.fields.empty() || op.fields.size() > kMaxFieldsPerOp) {
    return support::fail(schema_error("note operation clock or field count is invalid"));
  }
  if (auto r = decode_actor(op.actorPub); !r) return support::fail(r.error());
  std::set<std::string_view> seen;
  for (const NoteFieldChange& change : op.fields) {
    if (!is_note_field(change.fieldId)) return support::fail(schema_error("unsupported note field " + change.fieldId));
    if (change.tombstone && is_required_note_field(change.fieldId)) {
      return support::fail(schema_error("required note field cannot be tombstoned"));
    }
    // The writer never fails: text that is not UTF-8 is written repaired.
    const std::string json = encode_value(change.value);
    if (change.fieldId == "sort_key" &&
        (change.value.kind != NoteValue::Kind::kText || change.value.text.size() > kMaxSortKeyBytes)) {
      return support::fail(schema_error("note sort key must be text at most 1024 bytes"));
    }
    if (json.size() > kMaxValueJsonBytes) return support::fail(schema_error("note field value exceeds its bound"));
    if (!seen.insert(change.fieldId).second) {
      return support::fail(schema_error("note operation contains a duplicate field"));
    }
  }
  return {};
}

}  // namespace morva::row_store::note_catalog
