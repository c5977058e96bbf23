#pragma once
// The readable JSON form of a range of changes, as records: ids and
// container ids already split into their parts, peers either real or indices
// into the peer table. decode_json_changes checks every counter, id and
// created container and turns the records into changes for the op log;
// change_to_json builds the records of a stored change.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/container_id.h"
#include "common/id.h"
#include "common/value.h"
#include "oplog/arena.h"
#include "oplog/change.h"

namespace sevo {

namespace json_op {
struct ListInsert {
  size_t pos = 0;
  std::vector<SevoValue> value;
};
struct Delete {
  int64_t pos = 0;
  int64_t len = 0;
  ID start_id;
};
struct MovableListMove {
  uint32_t from = 0;
  uint32_t to = 0;
  IdLp elem_id;
};
struct MovableListSet {
  IdLp elem_id;
  SevoValue value;
};
struct MapInsert {
  std::string key;
  SevoValue value;
};
struct MapDelete {
  std::string key;
};
struct TextInsert {
  uint32_t pos = 0;
  std::string text;
};
struct TextMark {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string style_key;
  SevoValue style_value;
  uint8_t info = 0;
};
struct TextMarkEnd {};
struct TreeCreate {
  TreeID target;
  std::optional<TreeID> parent;
  support::Bytes fractional_index;
};
struct TreeMove {
  TreeID target;
  std::optional<TreeID> parent;
  support::Bytes fractional_index;
};
struct TreeDelete {
  TreeID target;
};
// Counter and unknown containers: "type" is "counter" or "unknown".
struct Future {
  int32_t prop = 0;
  bool is_counter = false;
  std::variant<int64_t, double, OwnedValue> value;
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
};

struct JsonChange {
  ID id;
  int64_t timestamp = 0;
  std::vector<ID> deps;
  Lamport lamport = 0;
  std::optional<std::string> msg;
  std::vector<JsonOp> ops;
};

struct JsonSchema {
  uint8_t schema_version = 1;
  std::vector<ID> start_version;          // real peers
  std::optional<std::vector<PeerID>> peers;  // the peer table, when peers are compressed
  std::vector<JsonChange> changes;
};

// Assigns indices to peers in order of first use.
class PeerRegister {
 public:
  uint64_t register_peer(PeerID peer);
  const std::vector<PeerID>& values() const { return peers_; }

 private:
  std::vector<PeerID> peers_;
};

// The records of one change; with a register, peers become its indices.
JsonChange change_to_json(const Change& change, const SharedArena& arena, PeerRegister* peers);

// The changes of a schema, registered in the arena as they are read. The
// first violation ends decoding with DecodeError naming it.
support::Result<std::vector<Change>, SevoError> decode_json_changes(JsonSchema schema, const SharedArena& arena);

}  // namespace sevo
