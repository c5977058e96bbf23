#include "morva/relay/client/schema_gates.h"

#include "morva/relay/client/https_relay_client.h"
#include "signed_request.h"
#include "support/utf8.h"

namespace morva::relay {

using error::Error;
using error::Result;

const support::json::Record<TaskSchemaGateRelayResp>& json_descriptor(std::type_identity<TaskSchemaGateRelayResp>) {
  using R = TaskSchemaGateRelayResp;
  namespace json = support::json;
  static const json::Record<R> d(json::struct_name("TaskSchemaGateRelayResp"), json::kLenient,
                                 {json::required<&R::roomId>("roomId"),
                                  json::required<&R::minimumSchemaVersion>("minimumSchemaVersion"),
                                  json::required<&R::activatedAt>("activatedAt"),
                                  json::required<&R::disconnectedSockets>("disconnectedSockets")});
  return d;
}

Result<TaskSchemaGateRelayResp> read_task_schema_gate_response(const HttpReply& reply) {
  return read_reply<TaskSchemaGateRelayResp>(reply);
}

namespace {

bool is_gateable_room(std::string_view room_id) {
  return room_id.starts_with("nb:") || room_id.starts_with("db:") || room_id.starts_with("notes:");
}

// The answer proves the floor only for the room asked, at or above the
// floor asked, with a real activation time and a sane socket count.
bool proves_floor(const TaskSchemaGateRelayResp& r, std::string_view room_id, int64_t floor) {
  return r.roomId == room_id && r.minimumSchemaVersion >= floor && r.activatedAt > 0 && r.disconnectedSockets >= 0;
}

using MakeGateStatement = std::string (*)(std::string_view, std::string_view, int64_t, int64_t);

Task<TaskSchemaGateRelayResp> send_gate(const storage::AppState& state, const RelayTarget& target,
                                        const std::string& room_id, std::string_view path, int64_t floor,
                                        MakeGateStatement make) {
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  int64_t iat = now_ms();
  std::string sig = sign_hex(*id, make(room_id, id->pub_hex, floor, iat));
  detail::SortedBody body;
  body.str("callerPub", id->pub_hex).num("iat", iat).num("minimumSchemaVersion", floor).str("sig", sig);
  auto reply = co_await detail::post_json(target.client(), detail::room_url(target.base, room_id, path), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return read_task_schema_gate_response(*reply);
}

}  // namespace

bool is_blank_notebook_id(std::string_view notebook_id) { return support::trim_unicode_space(notebook_id).empty(); }

Task<SchemaGateEvidence> activate_schema_gate(const storage::AppState& state, RelayTarget target,
                                              std::string room_id) {
  if (!is_gateable_room(room_id)) {
    co_return support::fail(Error::relay("structure schema gate requires an nb:, db:, or notes: room"));
  }
  auto resp = co_await send_gate(state, target, room_id, "/schema-gate", kStructureGateFloor, &schema_gate_message);
  if (!resp) co_return support::fail(std::move(resp.error()));
  if (!proves_floor(*resp, room_id, kStructureGateFloor)) {
    co_return support::fail(Error::relay("invalid structure schema gate evidence"));
  }
  co_return SchemaGateEvidence{std::move(resp->roomId), resp->minimumSchemaVersion, resp->activatedAt,
                               resp->disconnectedSockets};
}

Task<TaskSchemaGateEvidence> activate_task_schema_gate(const storage::AppState& state, RelayTarget target,
                                                       std::string notebook_id) {
  std::string room_id = nb_room(notebook_id);
  auto resp = co_await send_gate(state, target, room_id, "/task-schema-gate", kTaskSchemaGateFloor,
                                 &task_schema_gate_message);
  if (!resp) co_return support::fail(std::move(resp.error()));
  if (!proves_floor(*resp, room_id, kTaskSchemaGateFloor)) {
    co_return support::fail(Error::relay("invalid task schema gate evidence"));
  }
  co_return TaskSchemaGateEvidence{std::move(notebook_id), std::move(resp->roomId), resp->minimumSchemaVersion,
                                   resp->activatedAt, resp->disconnectedSockets};
}

}  // namespace morva::relay
