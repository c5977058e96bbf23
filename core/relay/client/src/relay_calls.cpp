#include "morva/relay/client/relay_calls.h"

#include <algorithm>

#include "morva/crypto/identity.h"
#include "morva/relay/client/endpoint.h"
#include "signed_request.h"
#include "support/json/writer.h"
#include "support/utf8.h"

namespace morva::relay {

namespace http = boost::beast::http;
using error::Error;
using error::Result;
using detail::SortedBody;
using detail::is_success;
using detail::post_json;
using detail::room_url;

namespace {

// A client whose body limit fits a blob, with the caller's deadline.
HttpClient blob_client(const HttpClient& client) {
  return HttpClient(HttpOptions{client.options().timeout, std::max(client.options().max_body, kMaxBlobBody)});
}

}  // namespace

Error reply_parse_error(const support::json::Error& fault, const HttpReply& reply) {
  return Error::relay_status("relay response parse (" + fault.text() + "): " + capped_body(reply.body),
                             static_cast<int>(reply.status));
}

Error reply_status_error(std::string_view prefix, const HttpReply& reply, bool with_body) {
  std::string text = std::string(prefix) + status_text(reply.status);
  if (with_body) text += ": " + capped_body(reply.body);
  return Error::relay_status(std::move(text), static_cast<int>(reply.status));
}

Result<bool> read_ok_response(const HttpReply& reply) {
  auto ok = read_reply<codecs::OkResp>(reply);
  if (!ok) return support::fail(std::move(ok.error()));
  return ok->ok;
}

Result<void> require_ok(const HttpReply& reply) {
  auto ok = read_ok_response(reply);
  if (!ok) return support::fail(std::move(ok.error()));
  if (!*ok) return support::fail(Error::relay_status("relay refused the request", static_cast<int>(reply.status)));
  return {};
}

Task<codecs::AuthTokenResp> fetch_auth_token(const HttpClient& client, std::string_view base, std::string room_id,
                                             const SigningIdentity& id) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, auth_token_v2_message(room_id, id.pub_hex, kClientSchemaVersion, iat));
  SortedBody body;
  body.str("roomId", room_id).str("pub", id.pub_hex).num("clientSchemaVersion", kClientSchemaVersion);
  body.num("iat", iat).str("sig", sig);
  auto reply = co_await post_json(client, std::string(base) + "/auth/token", body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return read_reply<codecs::AuthTokenResp>(*reply);
}

Task<codecs::AuthTokenMap> fetch_auth_tokens(const HttpClient& client, std::string_view base,
                                             std::vector<std::string> room_ids, const SigningIdentity& id) {
  std::sort(room_ids.begin(), room_ids.end());
  room_ids.erase(std::unique(room_ids.begin(), room_ids.end()), room_ids.end());
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, auth_tokens_v2_message(room_ids, id.pub_hex, kClientSchemaVersion, iat));
  SortedBody body;
  body.strings("roomIds", room_ids).str("pub", id.pub_hex).num("clientSchemaVersion", kClientSchemaVersion);
  body.num("iat", iat).str("sig", sig);
  auto reply = co_await post_json(client, std::string(base) + "/auth/tokens", body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  auto read = read_reply<codecs::BatchTokensResp>(*reply);
  if (!read) co_return support::fail(std::move(read.error()));
  co_return std::move(read->tokens);
}

Task<codecs::ClaimResp> claim_invite(const HttpClient& client, std::string_view base, std::string room_id,
                                     std::string invite_id, std::string claim_code, const SigningIdentity& id) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, claim_message(room_id, invite_id, claim_code, id.pub_hex, iat));
  SortedBody body;
  body.str("inviteId", invite_id).str("claimCode", claim_code).str("claimantPub", id.pub_hex);
  body.num("iat", iat).str("sig", sig);
  support::secure_zero(claim_code);
  auto reply = co_await post_json(client, room_url(base, room_id, "/claims"), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return read_reply<codecs::ClaimResp>(*reply);
}

Task<void> register_room(const HttpClient& client, std::string_view base, std::string room_id,
                         const SigningIdentity& id) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, room_register_message(room_id, id.pub_hex, iat));
  SortedBody body;
  body.str("callerPub", id.pub_hex).num("iat", iat).str("sig", sig);
  auto reply = co_await post_json(client, room_url(base, room_id, "/register"), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  if (!is_success(*reply)) co_return support::fail(reply_status_error("room register returned ", *reply, false));
  co_return Result<void>();
}

Task<void> compact_room(const HttpClient& client, std::string_view base, std::string room_id,
                        const SigningIdentity& id, std::string snapshot_blob_id, int64_t upto_seq) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, room_compact_message(id.pub_hex, room_id, snapshot_blob_id, upto_seq, iat));
  SortedBody body;
  body.str("callerPub", id.pub_hex).num("iat", iat).str("sig", sig);
  body.str("snapshotBlobId", snapshot_blob_id).num("uptoSeq", upto_seq);
  auto reply = co_await post_json(client, room_url(base, room_id, "/compact"), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  if (!is_success(*reply)) co_return support::fail(reply_status_error("room compact returned ", *reply, false));
  co_return Result<void>();
}

Task<codecs::CreateInviteResp> create_invite(const HttpClient& client, std::string_view base, std::string room_id,
                                             const SigningIdentity& id, std::string role) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, invite_create_message(room_id, id.pub_hex, role, iat));
  SortedBody body;
  body.num("iat", iat).str("inviterPub", id.pub_hex).str("role", role).str("sig", sig);
  auto reply = co_await post_json(client, room_url(base, room_id, "/invites"), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return read_reply<codecs::CreateInviteResp>(*reply);
}

Task<codecs::CreateInviteResp> create_invite_v2(const HttpClient& client, std::string_view base,
                                                std::string room_id, const SigningIdentity& id, std::string role,
                                                int64_t max_uses, int64_t ttl_ms) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, invite_create_v2_message(room_id, id.pub_hex, role, max_uses, ttl_ms, iat));
  SortedBody body;
  body.num("iat", iat).str("inviterPub", id.pub_hex).num("maxUses", max_uses).str("role", role);
  body.str("sig", sig).num("ttlMs", ttl_ms);
  auto reply = co_await post_json(client, room_url(base, room_id, "/invites"), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return read_reply<codecs::CreateInviteResp>(*reply);
}

Task<codecs::ListMembersResp> fetch_room_members(const HttpClient& client, std::string_view base,
                                                 std::string room_id, const SigningIdentity& id) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, members_list_message(room_id, id.pub_hex, iat));
  std::string url = room_url(base, room_id, "/members") + "?pub=" + urlencode_pub(id.pub_hex) +
                    "&iat=" + std::to_string(iat) + "&sig=" + sig;
  auto reply = co_await client.send(http::verb::get, std::move(url));
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return read_reply<codecs::ListMembersResp>(*reply);
}

Task<std::vector<RoomMember>> list_members(const HttpClient& client, std::string_view base, std::string room_id,
                                           const SigningIdentity& id) {
  auto reply = co_await fetch_room_members(client, base, std::move(room_id), id);
  if (!reply) co_return support::fail(std::move(reply.error()));
  std::vector<RoomMember> out;
  for (auto& m : reply->members) {
    bool owner = reply->ownerPub && same_hex(m.pub, *reply->ownerPub);
    bool self = same_hex(m.pub, id.pub_hex);
    out.push_back(RoomMember{std::move(m.pub), std::move(m.role), m.addedAt, owner, self});
  }
  co_return out;
}

std::string normalised_role(std::string_view role) { return role == "editor" ? "editor" : "viewer"; }

Task<void> set_member_role(const HttpClient& client, std::string_view base, std::string room_id,
                           const SigningIdentity& id, std::string target_pub, std::string role) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, member_role_message(room_id, id.pub_hex, target_pub, role, iat));
  SortedBody body;
  body.str("callerPub", id.pub_hex).num("iat", iat).str("role", role).str("sig", sig);
  auto reply = co_await post_json(client, room_url(base, room_id, "/members/" + urlencode_pub(target_pub)), body,
                                  http::verb::patch);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return require_ok(*reply);
}

Task<void> remove_member(const HttpClient& client, std::string_view base, std::string room_id,
                         const SigningIdentity& id, std::string target_pub) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, member_remove_message(room_id, id.pub_hex, target_pub, iat));
  SortedBody body;
  body.str("callerPub", id.pub_hex).num("iat", iat).str("sig", sig);
  auto reply = co_await post_json(client, room_url(base, room_id, "/members/" + urlencode_pub(target_pub)), body,
                                  http::verb::delete_);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return require_ok(*reply);
}

namespace {

std::string item_url(std::string_view base, std::string_view room_id, std::string_view kind, std::string_view item,
                     std::string_view token) {
  return room_url(base, room_id, "/" + std::string(kind) + "/" + urlencode(item) + "?token=" + urlencode(token));
}

}  // namespace

Task<std::string> fetch_blob(const HttpClient& client, std::string_view base, std::string room_id,
                             std::string blob_id, std::string token) {
  auto reply = co_await blob_client(client).send(http::verb::get, item_url(base, room_id, "blobs", blob_id, token));
  if (!reply) co_return support::fail(std::move(reply.error()));
  if (reply->status == 404) co_return support::fail(Error::not_found());
  if (!is_success(*reply)) co_return support::fail(reply_status_error("blob fetch returned ", *reply, false));
  if (!support::is_utf8(reply->body)) co_return support::to_valid_utf8(reply->body);
  co_return std::move(reply->body);
}

Task<void> upload_blob(const HttpClient& client, std::string data, std::string_view base, std::string room_id,
                       std::string blob_id, std::string token) {
  auto reply = co_await client.send(http::verb::put, item_url(base, room_id, "blobs", blob_id, token),
                                    std::move(data), "application/octet-stream");
  if (!reply) co_return support::fail(std::move(reply.error()));
  if (!is_success(*reply)) co_return support::fail(reply_status_error("blob upload returned ", *reply, false));
  co_return Result<void>();
}

Task<void> upload_attachment_bytes(const HttpClient& client, std::string_view base, std::string room_id,
                                   std::string attachment_id, std::string token, support::Bytes data) {
  auto reply = co_await client.send(http::verb::put, item_url(base, room_id, "attachments", attachment_id, token),
                                    std::string(support::as_chars(data)), "application/octet-stream");
  if (!reply) co_return support::fail(std::move(reply.error()));
  if (!is_success(*reply)) {
    co_return support::fail(reply_status_error("attachment upload returned ", *reply, false));
  }
  co_return Result<void>();
}

Task<support::Bytes> fetch_attachment_bytes(const HttpClient& client, std::string_view base, std::string room_id,
                                            std::string attachment_id, std::string token) {
  auto reply = co_await blob_client(client).send(http::verb::get,
                                                 item_url(base, room_id, "attachments", attachment_id, token));
  if (!reply) co_return support::fail(std::move(reply.error()));
  if (reply->status == 404) co_return support::fail(Error::not_found());
  if (!is_success(*reply)) {
    co_return support::fail(reply_status_error("attachment fetch returned ", *reply, false));
  }
  co_return support::to_bytes(reply->body);
}

Task<void> register_xpub(const HttpClient& client, std::string_view base, std::string room_id,
                         const SigningIdentity& id, std::string x_pub_hex) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, xpub_register_message(room_id, id.pub_hex, x_pub_hex, iat));
  SortedBody body;
  body.str("pub", id.pub_hex).str("xPub", x_pub_hex).num("iat", iat).str("sig", sig);
  auto reply = co_await post_json(client, room_url(base, room_id, "/xpub"), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  // Any readable acknowledgement will do: the relay keeps the key or
  // already has it.
  auto ok = read_ok_response(*reply);
  if (!ok) co_return support::fail(std::move(ok.error()));
  co_return Result<void>();
}

Task<KeyRollReply> fetch_key_roll(const HttpClient& client, std::string_view base, std::string room_id,
                                  const SigningIdentity& id) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, keyroll_fetch_message(room_id, id.pub_hex, iat));
  std::string url = room_url(base, room_id, "/keyroll") + "?pub=" + urlencode_pub(id.pub_hex) +
                    "&iat=" + std::to_string(iat) + "&sig=" + sig;
  auto reply = co_await client.send(http::verb::get, std::move(url));
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return read_reply<KeyRollReply>(*reply);
}

Task<void> publish_key_roll(const HttpClient& client, std::string_view base, std::string room_id,
                            const SigningIdentity& id, int64_t epoch, const std::vector<KeyRollEntry>& entries) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, keyroll_publish_message(room_id, id.pub_hex, epoch, iat));
  std::string list = "[";
  for (const auto& e : entries) {
    if (list.size() > 1) list += ',';
    list += "{\"sealed\":";
    support::json::append_string(list, e.sealed_b64);
    list += ",\"targetPub\":";
    support::json::append_string(list, e.target_pub);
    list += '}';
  }
  list += ']';
  SortedBody body;
  body.str("callerPub", id.pub_hex).raw("entries", std::move(list)).num("epoch", epoch).num("iat", iat).str("sig", sig);
  auto reply = co_await post_json(client, room_url(base, room_id, "/keyroll"), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return require_ok(*reply);
}

namespace {

using ParentedStatement = std::string (*)(std::string_view, std::string_view, std::string_view, int64_t);

// The calls that place a room under a parent room: body {"callerPub",
// "iat", "parentRoomId", "sig"}, any 2xx is success and the body is unread.
Task<void> place_room(const HttpClient& client, std::string_view base, const std::string& room_id,
                      const std::string& parent_room_id, const SigningIdentity& id, ParentedStatement make,
                      std::string_view path, std::string_view refusal) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, make(room_id, parent_room_id, id.pub_hex, iat));
  SortedBody body;
  body.str("callerPub", id.pub_hex).num("iat", iat).str("parentRoomId", parent_room_id).str("sig", sig);
  auto reply = co_await post_json(client, room_url(base, room_id, path), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  if (!is_success(*reply)) co_return support::fail(reply_status_error(refusal, *reply, false));
  co_return Result<void>();
}

}  // namespace

Task<void> grant_room(const HttpClient& client, std::string_view base, std::string room_id,
                      std::string parent_room_id, const SigningIdentity& id) {
  co_return co_await place_room(client, base, room_id, parent_room_id, id, &room_grant_message, "/grants",
                                "room grant returned ");
}

Task<void> register_database_room(const HttpClient& client, std::string_view base, std::string database_id,
                                  std::string notebook_id, const SigningIdentity& id) {
  co_return co_await place_room(client, base, database_row_room_id(database_id), nb_room(notebook_id), id,
                                &database_room_register_message, "/database", "database room register returned ");
}

Task<void> register_note_catalog_room(const HttpClient& client, std::string_view base, std::string notebook_id,
                                      const SigningIdentity& id) {
  co_return co_await place_room(client, base, note_catalog_room_id(notebook_id), nb_room(notebook_id), id,
                                &note_catalog_room_register_message, "/note-catalog",
                                "note catalog room register returned ");
}

Task<void> attach_room_to_notebook(const HttpClient& client, std::string_view base, std::string room_id,
                                   std::string notebook_room_id, const SigningIdentity& id) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, room_notebook_message(room_id, notebook_room_id, id.pub_hex, iat));
  SortedBody body;
  body.str("callerPub", id.pub_hex).num("iat", iat).str("notebookRoomId", notebook_room_id).str("sig", sig);
  auto reply = co_await post_json(client, room_url(base, room_id, "/notebook"), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  co_return require_ok(*reply);
}

Task<void> delete_attachment_bytes(const HttpClient& client, std::string_view base, std::string room_id,
                                   std::string attachment_id, std::string token) {
  auto reply = co_await client.send(http::verb::delete_, item_url(base, room_id, "attachments", attachment_id, token));
  if (!reply) co_return support::fail(std::move(reply.error()));
  // Gone already is as good as deleted.
  if (reply->status == 404 || is_success(*reply)) co_return Result<void>();
  co_return support::fail(reply_status_error("attachment delete returned ", *reply, false));
}

}  // namespace morva::relay
