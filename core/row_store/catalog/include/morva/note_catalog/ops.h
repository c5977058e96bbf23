#pragma once
// The shared vocabulary of note operations: the identifier rule, the actor
// key, the stamp order and the validation every path runs before it merges
// an operation into the registers (local commit, note room, snapshot
// replay, backfill, bridge intents).
#include <array>
#include <compare>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "morva/codecs/sync/note_records.h"
#include "morva/row_store/error.h"

namespace morva::row_store::note_catalog {

using codecs::NoteFieldChange;
using codecs::NoteOp;
using codecs::NoteValue;

using ActorBytes = std::array<uint8_t, 32>;

// Bounds of an operation.
inline constexpr size_t kMaxIdBytes = 512;
inline constexpr size_t kMaxFieldsPerOp = 32;
inline constexpr size_t kMaxSortKeyBytes = 1024;
inline constexpr size_t kMaxValueJsonBytes = 1048576;

// The twelve register names, and the eight that a catalog row cannot lack
// (in the order the rebuild checks them).
inline constexpr std::array<std::string_view, 12> kNoteFields = {
    "kind",     "title",      "icon",       "cover",   "parent_id",  "sort_key",
    "created_at", "updated_at", "archived", "trashed", "body_state", "body_revision"};
inline constexpr std::array<std::string_view, 8> kRequiredNoteFields = {
    "kind", "title", "sort_key", "created_at", "updated_at", "archived", "trashed", "body_state"};

bool is_note_field(std::string_view field_id);
bool is_required_note_field(std::string_view field_id);

// Not blank after trimming Unicode white space and at most 512 bytes; the
// text itself is used untrimmed. Fails with "<subject> is empty or exceeds
// its bound".
Result<void> validate_id(std::string_view text, std::string_view subject);

// 64 hexadecimal digits of either case into the 32 stored actor bytes;
// else "note actor must be a 32-byte hex public key".
Result<ActorBytes> decode_actor(std::string_view text);

// (wall, counter, actor): a write wins only over a strictly smaller stamp.
struct NoteStamp {
  int64_t wall = 0;
  int64_t counter = 0;
  support::Bytes actor;
};
// Wall, then counter, then the actor bytes as unsigned (a proper prefix
// sorts first).
std::strong_ordering compare_stamp(const NoteStamp& a, const NoteStamp& b);

// The stored form of a register value: its compact JSON.
std::string encode_value(const NoteValue& value);

// Verdicts of the core object's note routines (the caller learns only
// whether the value passes). A present parent id must not be blank after
// trimming and at most 512 bytes; a present identifier must be 1 to 512
// bytes of ASCII letters, digits, '-', ':' and '_'. Absent values pass.
bool is_valid_parent_id(std::optional<std::string_view> parent_id);
bool is_valid_optional_identifier(std::optional<std::string_view> id);

// Checks a decoded operation completely; writes nothing. The first
// violation is returned (all schema errors).
Result<void> validate_op(const NoteOp& op);

}  // namespace morva::row_store::note_catalog
