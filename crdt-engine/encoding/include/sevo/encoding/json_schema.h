#pragma once
// The readable JSON form of a range of changes, as records: ids and
// container ids already split into their parts, peers either real or indices
// into the peer table. decode_json_changes checks every counter, id and
// created container and turns the records into changes for the op log;
// change_to_json builds the records of a stored change;
// json_schema_from_text and json_schema_to_text read and write the text.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sevo/common/container_id.h"
#include "sevo/common/id.h"
#include "sevo/common/value.h"
#include "sevo/common/value_register.h"
#include "sevo/changes/arena.h"
#include "sevo/changes/change.h"
#include "sevo/versions/frontiers.h"
#include "sevo/versions/version_vector.h"
#include "support/json/error.h"

namespace sevo {

namespace json_op {
// Positions and lengths are 32-bit in the text; the records keep the widths
// of the ops they come from.
struct ListInsert {
  size_t pos = 0;
  std::vector<SevoValue> value;
  friend bool operator==(const ListInsert&, const ListInsert&) = default;
};
struct Delete {
  int64_t pos = 0;
  int64_t len = 0;
  ID start_id;
  friend bool operator==(const Delete&, const Delete&) = default;
};
struct MovableListMove {
  uint32_t from = 0;
  uint32_t to = 0;
  IdLp elem_id;
  friend bool operator==(const MovableListMove&, const MovableListMove&) = default;
};
struct MovableListSet {
  IdLp elem_id;
  SevoValue value;
  friend bool operator==(const MovableListSet&, const MovableListSet&) = default;
};
struct MapInsert {
  std::string key;
  SevoValue value;
  friend bool operator==(const MapInsert&, const MapInsert&) = default;
};
struct MapDelete {
  std::string key;
  friend bool operator==(const MapDelete&, const MapDelete&) = default;
};
struct TextInsert {
  uint32_t pos = 0;
  std::string text;
  friend bool operator==(const TextInsert&, const TextInsert&) = default;
};
struct TextMark {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string style_key;
  SevoValue style_value;
  uint8_t info = 0;
  friend bool operator==(const TextMark&, const TextMark&) = default;
};
struct TextMarkEnd {
  friend bool operator==(const TextMarkEnd&, const TextMarkEnd&) = default;
};
// A position left out of the text is the default fractional index (0x80).
struct TreeCreate {
  TreeID target;
  std::optional<TreeID> parent;
  support::Bytes fractional_index{0x80};
  friend bool operator==(const TreeCreate&, const TreeCreate&) = default;
};
struct TreeMove {
  TreeID target;
  std::optional<TreeID> parent;
  support::Bytes fractional_index{0x80};
  friend bool operator==(const TreeMove&, const TreeMove&) = default;
};
struct TreeDelete {
  TreeID target;
  friend bool operator==(const TreeDelete&, const TreeDelete&) = default;
};
// Counter and unknown containers: "type" is "counter" or "unknown". The
// value is written with "value_type" "i64", "f64" or, for the carried value
// of an unknown container, "unknown" with its "kind" and "data".
struct Future {
  int32_t prop = 0;
  bool is_counter = false;
  std::variant<int64_t, double, OwnedValue> value;
  friend bool operator==(const Future&, const Future&) = default;
};
}  // namespace json_op

// Which kinds are read is decided by the container's type.
using JsonOpContent =
    std::variant<json_op::ListInsert, json_op::Delete, json_op::MovableListMove, json_op::MovableListSet,
                 json_op::MapInsert, json_op::MapDelete, json_op::TextInsert, json_op::TextMark, json_op::TextMarkEnd,
                 json_op::TreeCreate, json_op::TreeMove, json_op::TreeDelete, json_op::Future>;

struct JsonOp {
  ContainerID container = ContainerID::root("", ContainerType::Map);
  JsonOpContent content;
  Counter counter = 0;
  friend bool operator==(const JsonOp&, const JsonOp&) = default;
};

struct JsonChange {
  ID id;
  int64_t timestamp = 0;
  std::vector<ID> deps;
  Lamport lamport = 0;
  std::optional<std::string> msg;
  std::vector<JsonOp> ops;
  friend bool operator==(const JsonChange&, const JsonChange&) = default;
};

struct JsonSchema {
  uint8_t schema_version = 1;
  Frontiers start_version;                   // real peers
  std::optional<std::vector<PeerID>> peers;  // the peer table, when peers are compressed
  std::vector<JsonChange> changes;
  friend bool operator==(const JsonSchema&, const JsonSchema&) = default;
};

// Assigns indices to peers in order of first use.
class PeerRegister {
 public:
  uint64_t register_peer(PeerID peer) { return register_.register_value(peer); }
  const std::vector<PeerID>& values() const { return register_.values(); }

 private:
  ValueRegister<PeerID> register_;
};

// The records of one change; with a register, peers become its indices.
// Requires: every container of the change is registered in `arena`.
JsonChange change_to_json(const Change& change, const SharedArena& arena, PeerRegister* peers);
// The records of each change, in order, sharing one register.
std::vector<JsonChange> changes_to_json(std::span<const Change> changes, const SharedArena& arena,
                                        PeerRegister* peers);

// Reads a JSON change document. Malformed text, a missing or repeated key,
// a value of the wrong kind and an id, peer, container or position text that
// does not parse give the reader's error (message and, where known, the
// line and column); counters and the peer table are checked later by
// decode_json_changes.
support::Result<JsonSchema, support::json::Error> json_schema_from_text(std::string_view text);
// Compact JSON text that json_schema_from_text reads back to equal records.
// Requires: each op's content fits the type of its container.
std::string json_schema_to_text(const JsonSchema& schema);

// Atoms one op content covers: inserted values or Unicode scalars, the
// magnitude of a deletion (as unsigned 32-bit, so -2^31 covers 2^31), 1 for
// every other content.
size_t json_op_len(const JsonOpContent& content);
// Atoms a change covers: its last op's counter minus the change's counter
// plus that op's length; 0 for no ops. The checked form is absent where the
// last op lies before the change or the sum overflows (the plain form gives 0).
std::optional<size_t> json_change_checked_op_len(const JsonChange& change);
size_t json_change_op_len(const JsonChange& change);

// Each entry of `v` above 0, lowered to what the causal graph's version
// `dag_vv` holds for its peer (0 for a peer the graph lacks).
VersionVector clamp_version_to_dag(const VersionVector& v, const VersionVector& dag_vv);

// Why a redaction was refused.
struct RedactError {
  enum class Kind { InvalidSchema, UnknownOperationType };
  Kind kind = Kind::InvalidSchema;
  std::string text;  // for InvalidSchema
  // "invalid schema: <text>" or "unknown operation type"
  std::string message() const;
  friend bool operator==(const RedactError&, const RedactError&) = default;
};

// An op's length as a signed 32-bit number: at least 1 and at most 2^31 - 1.
support::Result<int32_t, RedactError> checked_op_length(const JsonOp& op);

// Removes the user content of the ops inside `range` (peer -> counters
// [start, end)) while keeping every change, id, counter and length: values
// become null (container references stay), text becomes U+FFFD per
// character, mark values null and counter increments 0. Every change's
// counters are checked first, also outside the range; a failure returns at
// once with the changes before it already redacted. Ops of an unknown kind
// inside the range are left as they are and fail the call at the end, after
// the rest was redacted.
support::Result<void, RedactError> redact(JsonSchema& schema, const VersionRange& range);

// The changes of a schema, registered in the arena as they are read. The
// first violation ends decoding with DecodeError naming it.
support::Result<std::vector<Change>, SevoError> decode_json_changes(JsonSchema schema, const SharedArena& arena);

}  // namespace sevo
