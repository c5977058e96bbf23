#pragma once
// Schema gates: the owner of a room asks the relay to shut out clients
// below a schema version before a migration changes what the room's
// clients write. Evidence is handed out only when the relay's answer
// proves the floor that was asked for; the floor itself lives on the relay.
#include <cstdint>
#include <string>
#include <string_view>

#include "morva/codecs/sync/json_io.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/relay/client/sessions.h"
#include "morva/storage/app_state.h"

namespace morva::relay {

// The relay's answer to a gate request (both kinds).
struct TaskSchemaGateRelayResp {
  std::string roomId;
  int64_t minimumSchemaVersion = 0;
  int64_t activatedAt = 0;
  int64_t disconnectedSockets = 0;
};
const support::json::Record<TaskSchemaGateRelayResp>& json_descriptor(std::type_identity<TaskSchemaGateRelayResp>);

struct SchemaGateEvidence {
  std::string room_id;
  int64_t minimum_schema_version = 0;
  int64_t activated_at = 0;
  int64_t disconnected_sockets = 0;
  friend bool operator==(const SchemaGateEvidence&, const SchemaGateEvidence&) = default;
};

struct TaskSchemaGateEvidence {
  std::string notebook_id;
  std::string room_id;
  int64_t minimum_schema_version = 0;
  int64_t activated_at = 0;
  int64_t disconnected_sockets = 0;
  friend bool operator==(const TaskSchemaGateEvidence&, const TaskSchemaGateEvidence&) = default;
};

// The floor a structure or note-catalog gate asks for: this client's own
// schema version, so the gate admits it and nothing older.
inline constexpr int64_t kStructureGateFloor = kClientSchemaVersion;
inline constexpr int64_t kTaskSchemaGateFloor = 2;

// The gate reply with the usual reply texts.
error::Result<TaskSchemaGateRelayResp> read_task_schema_gate_response(const HttpReply& reply);

// POST {base}/rooms/{room}/schema-gate with floor 4. The room must begin
// "nb:", "db:" or "notes:" (checked before the identity is needed); an
// answer for another room, a lower floor, a time not above 0 or a negative
// socket count is "invalid structure schema gate evidence".
Task<SchemaGateEvidence> activate_schema_gate(const storage::AppState& state, RelayTarget target,
                                              std::string room_id);
// "notes:" followed by the notebook id as given; an id that is blank after
// trimming fails before anything is sent (the caller words that error).
bool is_blank_notebook_id(std::string_view notebook_id);

// POST {base}/rooms/nb:{notebook}/task-schema-gate with floor 2; "invalid
// task schema gate evidence" for an answer that does not prove it.
Task<TaskSchemaGateEvidence> activate_task_schema_gate(const storage::AppState& state, RelayTarget target,
                                                       std::string notebook_id);

}  // namespace morva::relay
