#pragma once
// The relay's HTTP API as the core calls it. Each function sends one
// request (or a fixed short sequence) through the client it is given, to
// the base it is given, so that a device being paired can address the relay
// named in its code. Nothing is retried and nothing is cached.
//
// Reply reading is the same everywhere: a transport failure is "http: "
// and its cause; a status outside 200 to 299 is "relay returned <status>:
// <body>" (some calls use a shorter text of their own) with the status kept
// in the error's code(); a body that does not read as the expected record
// is "relay response parse (<fault>): <body>". Quoted bodies are capped at
// kErrorBodyCap bytes. Tokens, claim codes and keys never appear in an
// error text.
#include <boost/asio/awaitable.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/sync/json_io.h"
#include "morva/codecs/sync/relay_records.h"
#include "morva/error/error.h"
#include "morva/relay/client/http_client.h"
#include "morva/relay/client/key_roll_records.h"
#include "morva/relay/client/statements.h"

namespace morva::relay {

template <class T>
using Task = boost::asio::awaitable<error::Result<T>>;

// Reads a finished reply as the record T with the texts above.
template <support::json::HasCodec T>
error::Result<T> read_reply(const HttpReply& reply);

// The "ok" member of an acknowledgement; false is returned, not an error.
error::Result<bool> read_ok_response(const HttpReply& reply);
// The same, where "ok": false means the relay refused: the `Relay` error
// "relay refused the request", with the reply's status as code().
error::Result<void> require_ok(const HttpReply& reply);

// POST {base}/auth/token with the token statement of `id`.
Task<codecs::AuthTokenResp> fetch_auth_token(const HttpClient& client, std::string_view base,
                                             std::string room_id, const SigningIdentity& id);
// POST {base}/auth/tokens for several rooms (sorted and de-duplicated here).
Task<codecs::AuthTokenMap> fetch_auth_tokens(const HttpClient& client, std::string_view base,
                                             std::vector<std::string> room_ids, const SigningIdentity& id);
// POST {base}/rooms/{room}/claims. A reply with "ok" false is returned as
// it is; the caller decides.
Task<codecs::ClaimResp> claim_invite(const HttpClient& client, std::string_view base, std::string room_id,
                                     std::string invite_id, std::string claim_code, const SigningIdentity& id);
// POST {base}/rooms/{room}/register; "room register returned <status>".
Task<void> register_room(const HttpClient& client, std::string_view base, std::string room_id,
                         const SigningIdentity& id);
// POST {base}/rooms/{room}/compact; "room compact returned <status>".
Task<void> compact_room(const HttpClient& client, std::string_view base, std::string room_id,
                        const SigningIdentity& id, std::string snapshot_blob_id, int64_t upto_seq);
// POST {base}/rooms/{room}/invites: a lasting invite with a role.
Task<codecs::CreateInviteResp> create_invite(const HttpClient& client, std::string_view base, std::string room_id,
                                             const SigningIdentity& id, std::string role);
// The same with a use count and a lifetime in milliseconds.
Task<codecs::CreateInviteResp> create_invite_v2(const HttpClient& client, std::string_view base,
                                                std::string room_id, const SigningIdentity& id, std::string role,
                                                int64_t max_uses, int64_t ttl_ms);
// GET {base}/rooms/{room}/members, signed in the query.
Task<codecs::ListMembersResp> fetch_room_members(const HttpClient& client, std::string_view base,
                                                 std::string room_id, const SigningIdentity& id);
// A member of a room as the core reports it.
struct RoomMember {
  std::string pub_hex;
  std::string role;
  int64_t added_at = 0;
  bool is_owner = false;
  bool is_self = false;  // the signing identity's key, compared without regard to case
};
// The members in the relay's order (fetch_room_members, then mapped).
Task<std::vector<RoomMember>> list_members(const HttpClient& client, std::string_view base, std::string room_id,
                                           const SigningIdentity& id);

// "editor" for exactly that text, "viewer" for anything else.
std::string normalised_role(std::string_view role);

// PATCH {base}/rooms/{room}/members/{target}. "ok": false is a failure.
Task<void> set_member_role(const HttpClient& client, std::string_view base, std::string room_id,
                           const SigningIdentity& id, std::string target_pub, std::string role);
// DELETE {base}/rooms/{room}/members/{target}. "ok": false is a failure.
Task<void> remove_member(const HttpClient& client, std::string_view base, std::string room_id,
                         const SigningIdentity& id, std::string target_pub);

// GET {base}/rooms/{room}/blobs/{blob}?token=...: the blob text (bytes
// that are not UTF-8 replaced by U+FFFD); 404 is `NotFound`, another
// failing status "blob fetch returned <status>".
Task<std::string> fetch_blob(const HttpClient& client, std::string_view base, std::string room_id,
                             std::string blob_id, std::string token);
// PUT of the text as that blob; "blob upload returned <status>".
Task<void> upload_blob(const HttpClient& client, std::string data, std::string_view base, std::string room_id,
                       std::string blob_id, std::string token);
// PUT {base}/rooms/{room}/attachments/{id}?token=... of the stored bytes;
// "attachment upload returned <status>".
Task<void> upload_attachment_bytes(const HttpClient& client, std::string_view base, std::string room_id,
                                   std::string attachment_id, std::string token, support::Bytes data);
// GET of the same address; 404 is `NotFound`, another failing status
// "attachment fetch returned <status>".
Task<support::Bytes> fetch_attachment_bytes(const HttpClient& client, std::string_view base, std::string room_id,
                                            std::string attachment_id, std::string token);

// POST {base}/rooms/{room}/xpub: this device's exchange key for the room's
// key rolls. Any readable acknowledgement is success.
Task<void> register_xpub(const HttpClient& client, std::string_view base, std::string room_id,
                         const SigningIdentity& id, std::string x_pub_hex);
// GET {base}/rooms/{room}/keyroll, signed in the query: this device's entry.
Task<KeyRollReply> fetch_key_roll(const HttpClient& client, std::string_view base, std::string room_id,
                                  const SigningIdentity& id);
// One member's sealed copy of a new notebook key.
struct KeyRollEntry {
  std::string sealed_b64;
  std::string target_pub;
};
// POST {base}/rooms/{room}/keyroll with the entries (not signed: the
// statement covers room, caller and epoch). "ok": false is a failure.
Task<void> publish_key_roll(const HttpClient& client, std::string_view base, std::string room_id,
                            const SigningIdentity& id, int64_t epoch, const std::vector<KeyRollEntry>& entries);

// POST {base}/rooms/{room}/grants: places the room under its parent;
// "room grant returned <status>".
Task<void> grant_room(const HttpClient& client, std::string_view base, std::string room_id,
                      std::string parent_room_id, const SigningIdentity& id);
// POST {base}/rooms/db:{database}/database: registers a database's row
// room under its notebook's room; "database room register returned
// <status>". Only the notebook's owner registers.
Task<void> register_database_room(const HttpClient& client, std::string_view base, std::string database_id,
                                  std::string notebook_id, const SigningIdentity& id);
// POST {base}/rooms/notes:{notebook}/note-catalog under "nb:{notebook}";
// "note catalog room register returned <status>".
Task<void> register_note_catalog_room(const HttpClient& client, std::string_view base, std::string notebook_id,
                                      const SigningIdentity& id);
// POST {base}/rooms/{room}/notebook: attaches the room to a notebook room.
// "ok": false is a failure.
Task<void> attach_room_to_notebook(const HttpClient& client, std::string_view base, std::string room_id,
                                   std::string notebook_room_id, const SigningIdentity& id);
// DELETE of an attachment; one the relay no longer has counts as deleted.
// "attachment delete returned <status>".
Task<void> delete_attachment_bytes(const HttpClient& client, std::string_view base, std::string room_id,
                                   std::string attachment_id, std::string token);

// ---- implementation of the template ----

error::Error reply_parse_error(const support::json::Error& fault, const HttpReply& reply);
error::Error reply_status_error(std::string_view prefix, const HttpReply& reply, bool with_body);

template <support::json::HasCodec T>
error::Result<T> read_reply(const HttpReply& reply) {
  if (reply.status < 200 || reply.status > 299) {
    return support::fail(reply_status_error("relay returned ", reply, true));
  }
  auto read = codecs::from_json<T>(reply.body);
  if (!read) return support::fail(reply_parse_error(read.error(), reply));
  return std::move(*read);
}

}  // namespace morva::relay
