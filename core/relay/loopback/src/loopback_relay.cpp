#include "morva/relay/loopback/loopback_relay.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "morva/crypto/identity.h"
#include "morva/crypto/primitives.h"
#include "morva/codecs/sync/migration_records.h"
#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/statements.h"
#include "support/json/document.h"
#include "support/json/source.h"

namespace morva::relay::loopback {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Json = support::json::Document;

namespace {

constexpr size_t kMaxRequestBody = size_t{64} << 20;

struct Member {
  std::string role;
  int64_t added_at = 0;
  std::string x_pub;  // empty until registered
};

struct Invite {
  std::string claim_code;
  std::string role;
  int64_t max_uses = -1;  // -1: no limit
  int64_t uses = 0;
  int64_t expires_at = -1;  // -1: never
};

// One stored update of a room's log: inline text or a blob reference.
struct LogEntry {
  int64_t seq = 0;
  std::optional<std::string> u;
  std::optional<std::string> r;
};

// One open room socket. Frames for it queue here; its writer sends them
// one at a time, since a WebSocket takes one write at a time.
struct RoomSocket {
  explicit RoomSocket(asio::any_io_executor ex) : wake(ex, asio::steady_timer::time_point::max()) {}
  std::deque<std::string> outbox;
  asio::steady_timer wake;  // cancelled when the outbox gains a frame or the socket ends
  bool closed = false;
  void push(std::string frame) {
    outbox.push_back(std::move(frame));
    wake.cancel();
  }
};

struct Room {
  std::string owner;
  std::map<std::string, Member> members;
  std::map<std::string, Invite> invites;
  std::map<std::string, std::string> blobs;
  std::map<std::string, std::string> attachments;
  std::string parent;  // the room it was granted or attached under, if any
  int64_t key_epoch = 0;
  std::map<std::string, std::string> key_roll;  // member pub -> sealed key of the latest roll
  std::vector<LogEntry> log;                    // sequences 1, 2, ... after the snapshot
  std::string snapshot_blob;                    // the compaction point, if any
  int64_t snapshot_upto = 0;
  std::vector<std::weak_ptr<RoomSocket>> sockets;
  int64_t schema_floor = 0;                     // lowest client schema version admitted
  int64_t task_schema_floor = 0;
  // Attestations by kind ("row", "note"), then by attesting key, in the
  // order first published; a key publishing again replaces its record.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> attestations;
};

struct Reply {
  unsigned status = 200;
  std::string body;
};

Reply json_reply(std::string body) { return Reply{200, std::move(body)}; }
Reply refuse(unsigned status, std::string text) { return Reply{status, std::move(text)}; }

std::string random_hex(size_t n) {
  support::Bytes b(n);
  crypto::random_bytes(b);
  return crypto::to_hex(b);
}

std::string percent_decode(std::string_view s) {
  auto decoded = boost::urls::make_pct_string_view(s);
  if (!decoded) return std::string(s);
  return decoded->decode();
}

std::string role_of(std::string_view asked) { return asked == "editor" ? "editor" : "viewer"; }

std::string quote(std::string_view s) {
  std::string out;
  support::json::append_string(out, s);
  return out;
}

}  // namespace

struct LoopbackRelay::State {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::thread thread;
  unsigned short port = 0;

  mutable std::mutex mu;  // guards everything below
  std::map<std::string, Room> rooms;
  std::map<std::string, std::pair<std::string, std::string>> tokens;  // token -> (room, pub)
  std::vector<Fault> faults;
  std::vector<std::string> log;
  std::map<std::string, std::string> bodies;  // path -> last body

  // ---- request handling, called with `mu` held ----

  static bool verify(std::string_view pub_hex, std::string_view statement, std::string_view sig_hex) {
    auto pub = hex_to_bytes32(pub_hex);
    auto sig = hex_to_bytes64(sig_hex);
    if (!pub || !sig) return false;
    return crypto::verify(*pub, support::as_bytes(statement), *sig);
  }

  static std::optional<std::string> text(const Json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }
  static std::optional<int64_t> number(const Json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
  }

  std::string mint(const std::string& room, const std::string& pub) {
    std::string token = random_hex(16);
    tokens[token] = {room, pub};
    return token;
  }

  bool token_admits(const std::string& token, const std::string& room) const {
    auto it = tokens.find(token);
    return it != tokens.end() && it->second.first == room;
  }

  static std::string token_json(const std::string& token) {
    return "{\"token\":" + quote(token) + ",\"exp\":" + std::to_string(now_ms() + 3600000) + ",\"epoch\":0}";
  }

  // A member of the room or of a room above it (grants and notebook
  // attachments) may open it.
  bool admits(const std::string& room_id, const std::string& pub) const {
    std::string at = room_id;
    for (int depth = 0; depth < 8; ++depth) {
      auto r = rooms.find(at);
      if (r == rooms.end()) return false;
      if (r->second.members.contains(pub)) return true;
      if (r->second.parent.empty()) return false;
      at = r->second.parent;
    }
    return false;
  }

  Reply auth_token(const Json& b) {
    auto room = text(b, "roomId");
    auto pub = text(b, "pub");
    auto ver = number(b, "clientSchemaVersion");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!room || !pub || !ver || !iat || !sig) return refuse(400, "bad request");
    if (!verify(*pub, auth_token_v2_message(*room, *pub, *ver, *iat), *sig)) return refuse(401, "bad signature");
    if (!admits(*room, *pub)) return refuse(403, "not a member");
    if (*ver < rooms[*room].schema_floor) return refuse(403, "client schema below the room's floor");
    return json_reply(token_json(mint(*room, *pub)));
  }

  Reply auth_tokens(const Json& b) {
    auto pub = text(b, "pub");
    auto ver = number(b, "clientSchemaVersion");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    auto ids = b.find("roomIds");
    if (!pub || !ver || !iat || !sig || ids == b.end() || !ids->is_array()) return refuse(400, "bad request");
    std::vector<std::string> room_ids;
    for (const auto& id : *ids) {
      if (!id.is_string()) return refuse(400, "bad request");
      room_ids.push_back(id.get<std::string>());
    }
    if (!verify(*pub, auth_tokens_v2_message(room_ids, *pub, *ver, *iat), *sig)) return refuse(401, "bad signature");
    std::string out = "{\"tokens\":{";
    bool first = true;
    for (const auto& id : room_ids) {
      if (!admits(id, *pub) || *ver < rooms[id].schema_floor) continue;
      if (!first) out += ',';
      first = false;
      out += quote(id) + ":" + token_json(mint(id, *pub));
    }
    return json_reply(out + "}}");
  }

  Reply room_call(const std::string& method, const std::string& room_id, const std::string& op,
                  const std::string& item, const std::map<std::string, std::string>& query, const std::string& body) {
    if (op == "blobs" || op == "attachments") return item_call(method, room_id, op, item, query, body);
    if (op == "members" && method == "GET") return list_members(room_id, query);
    if (op == "keyroll" && method == "GET") return fetch_key_roll(room_id, query);
    if (op == "row-migration-attestations" && method == "GET") return list_attestations("row", room_id, query);
    if (op == "note-migration-attestations" && method == "GET") return list_attestations("note", room_id, query);
    auto doc = support::json::parse_document(body, support::json::kSyncRecords);
    if (!doc || !doc->is_object()) return refuse(400, "bad request");
    const Json& b = *doc;
    if (op == "register" && method == "POST") return register_room(room_id, b);
    if (op == "invites" && method == "POST") return create_invite(room_id, b);
    if (op == "claims" && method == "POST") return claim(room_id, b);
    if (op == "compact" && method == "POST") return compact(room_id, b);
    if (op == "xpub" && method == "POST") return register_xpub(room_id, b);
    if (op == "grants" && method == "POST") return grant(room_id, b);
    if (op == "notebook" && method == "POST") return attach_to_notebook(room_id, b);
    if (op == "keyroll" && method == "POST") return publish_key_roll(room_id, b);
    if (op == "members" && (method == "PATCH" || method == "DELETE")) return change_member(method, room_id, item, b);
    if (op == "database" && method == "POST") return register_child(room_id, b, "db:", &database_room_register_message);
    if (op == "note-catalog" && method == "POST") {
      return register_child(room_id, b, "notes:", &note_catalog_room_register_message);
    }
    if (op == "schema-gate" && method == "POST") return activate_gate(room_id, b, false);
    if (op == "task-schema-gate" && method == "POST") return activate_gate(room_id, b, true);
    if (op == "row-migration-attestations" && method == "POST") return publish_attestation("row", room_id, b);
    if (op == "note-migration-attestations" && method == "POST") return publish_attestation("note", room_id, b);
    return refuse(404, "no such call");
  }

  Reply register_room(const std::string& room_id, const Json& b) {
    auto caller = text(b, "callerPub");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!caller || !iat || !sig) return refuse(400, "bad request");
    if (!verify(*caller, room_register_message(room_id, *caller, *iat), *sig)) return refuse(401, "bad signature");
    auto [it, fresh] = rooms.try_emplace(room_id);
    if (!fresh) {
      return it->second.owner == *caller ? json_reply("{\"ok\":true}") : refuse(409, "room has another owner");
    }
    it->second.owner = *caller;
    it->second.members[*caller] = Member{"owner", now_ms(), {}};
    return json_reply("{\"ok\":true}");
  }

  Reply create_invite(const std::string& room_id, const Json& b) {
    auto inviter = text(b, "inviterPub");
    auto role = text(b, "role");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!inviter || !role || !iat || !sig) return refuse(400, "bad request");
    auto max_uses = number(b, "maxUses");
    auto ttl = number(b, "ttlMs");
    bool v2 = max_uses.has_value() || ttl.has_value();
    if (v2 && (!max_uses || !ttl)) return refuse(400, "bad request");
    std::string statement = v2 ? invite_create_v2_message(room_id, *inviter, *role, *max_uses, *ttl, *iat)
                               : invite_create_message(room_id, *inviter, *role, *iat);
    if (!verify(*inviter, statement, *sig)) return refuse(401, "bad signature");
    auto r = rooms.find(room_id);
    if (r == rooms.end()) return refuse(404, "no such room");
    if (r->second.owner != *inviter) return refuse(403, "only the owner invites");
    std::string id = random_hex(8);
    Invite inv{random_hex(12), role_of(*role), v2 ? *max_uses : -1, 0, v2 ? now_ms() + *ttl : -1};
    std::string reply = "{\"inviteId\":" + quote(id) + ",\"claimCode\":" + quote(inv.claim_code) + "}";
    r->second.invites[id] = std::move(inv);
    return json_reply(reply);
  }

  Reply claim(const std::string& room_id, const Json& b) {
    auto invite_id = text(b, "inviteId");
    auto code = text(b, "claimCode");
    auto claimant = text(b, "claimantPub");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!invite_id || !code || !claimant || !iat || !sig) return refuse(400, "bad request");
    if (!verify(*claimant, claim_message(room_id, *invite_id, *code, *claimant, *iat), *sig)) {
      return refuse(401, "bad signature");
    }
    auto r = rooms.find(room_id);
    if (r == rooms.end()) return refuse(404, "no such room");
    auto inv = r->second.invites.find(*invite_id);
    if (inv == r->second.invites.end()) return refuse(404, "no such invite");
    Invite& i = inv->second;
    bool spent = i.max_uses >= 0 && i.uses >= i.max_uses;
    bool expired = i.expires_at >= 0 && now_ms() > i.expires_at;
    if (i.claim_code != *code || spent || expired) return refuse(403, "invite refused");
    ++i.uses;
    auto [member, fresh] = r->second.members.try_emplace(*claimant, Member{i.role, now_ms(), {}});
    (void)fresh;
    return json_reply("{\"ok\":true,\"role\":" + quote(member->second.role) + "}");
  }

  Reply compact(const std::string& room_id, const Json& b) {
    auto caller = text(b, "callerPub");
    auto blob = text(b, "snapshotBlobId");
    auto upto = number(b, "uptoSeq");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!caller || !blob || !upto || !iat || !sig) return refuse(400, "bad request");
    if (!verify(*caller, room_compact_message(*caller, room_id, *blob, *upto, *iat), *sig)) {
      return refuse(401, "bad signature");
    }
    auto r = rooms.find(room_id);
    if (r == rooms.end()) return refuse(404, "no such room");
    if (r->second.owner != *caller) return refuse(403, "only the owner compacts");
    if (!r->second.blobs.contains(*blob)) return refuse(409, "no such snapshot");
    const int64_t last = r->second.log.empty() ? r->second.snapshot_upto : r->second.log.back().seq;
    if (*upto < r->second.snapshot_upto || *upto > last) return refuse(409, "snapshot does not fit the log");
    r->second.snapshot_blob = *blob;
    r->second.snapshot_upto = *upto;
    std::erase_if(r->second.log, [&](const LogEntry& e) { return e.seq <= *upto; });
    return json_reply("{\"ok\":true}");
  }

  // Places the room under `parent`, creating it owned by `caller`; false
  // for a room another device owns.
  bool place_under(const std::string& room_id, const std::string& caller, const std::string& parent) {
    auto [it, fresh] = rooms.try_emplace(room_id);
    if (!fresh && it->second.owner != caller) return false;
    if (fresh) {
      it->second.owner = caller;
      it->second.members[caller] = Member{"owner", now_ms(), {}};
    }
    it->second.parent = parent;
    return true;
  }

  Reply grant(const std::string& room_id, const Json& b) {
    auto caller = text(b, "callerPub");
    auto parent = text(b, "parentRoomId");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!caller || !parent || !iat || !sig) return refuse(400, "bad request");
    if (!verify(*caller, room_grant_message(room_id, *parent, *caller, *iat), *sig)) {
      return refuse(401, "bad signature");
    }
    auto p = rooms.find(*parent);
    if (p == rooms.end()) return refuse(404, "no such parent room");
    if (p->second.owner != *caller) return refuse(403, "only the parent's owner grants");
    if (!place_under(room_id, *caller, *parent)) return refuse(403, "room has another owner");
    return json_reply("{\"ok\":true}");
  }

  Reply attach_to_notebook(const std::string& room_id, const Json& b) {
    auto caller = text(b, "callerPub");
    auto notebook = text(b, "notebookRoomId");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!caller || !notebook || !iat || !sig) return refuse(400, "bad request");
    if (!verify(*caller, room_notebook_message(room_id, *notebook, *caller, *iat), *sig)) {
      return refuse(401, "bad signature");
    }
    auto nb = rooms.find(*notebook);
    if (nb == rooms.end()) return refuse(404, "no such notebook room");
    auto m = nb->second.members.find(*caller);
    if (m == nb->second.members.end() || m->second.role == "viewer") return refuse(403, "not a writer of the notebook");
    return json_reply(place_under(room_id, *caller, *notebook) ? "{\"ok\":true}" : "{\"ok\":false}");
  }

  Reply register_xpub(const std::string& room_id, const Json& b) {
    auto pub = text(b, "pub");
    auto x_pub = text(b, "xPub");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!pub || !x_pub || !iat || !sig) return refuse(400, "bad request");
    if (!verify(*pub, xpub_register_message(room_id, *pub, *x_pub, *iat), *sig)) return refuse(401, "bad signature");
    auto r = rooms.find(room_id);
    if (r == rooms.end()) return refuse(404, "no such room");
    auto m = r->second.members.find(*pub);
    if (m == r->second.members.end()) return refuse(403, "not a member");
    if (!hex_to_bytes32(*x_pub)) return refuse(400, "bad exchange key");
    m->second.x_pub = *x_pub;
    return json_reply("{\"ok\":true}");
  }

  Reply publish_key_roll(const std::string& room_id, const Json& b) {
    auto caller = text(b, "callerPub");
    auto epoch = number(b, "epoch");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    auto entries = b.find("entries");
    if (!caller || !epoch || !iat || !sig || entries == b.end() || !entries->is_array()) {
      return refuse(400, "bad request");
    }
    if (!verify(*caller, keyroll_publish_message(room_id, *caller, *epoch, *iat), *sig)) {
      return refuse(401, "bad signature");
    }
    auto r = rooms.find(room_id);
    if (r == rooms.end()) return refuse(404, "no such room");
    if (r->second.owner != *caller) return refuse(403, "only the owner rolls the key");
    if (*epoch <= r->second.key_epoch) return refuse(409, "stale epoch");
    std::map<std::string, std::string> roll;
    for (const auto& e : *entries) {
      if (!e.is_object()) return refuse(400, "bad request");
      auto sealed = text(e, "sealed");
      auto target = text(e, "targetPub");
      if (!sealed || !target) return refuse(400, "bad request");
      roll[*target] = *sealed;
    }
    r->second.key_epoch = *epoch;
    r->second.key_roll = std::move(roll);
    return json_reply("{\"ok\":true}");
  }

  // The caller of a GET signed in its query (`pub_key`, "iat", "sig") over
  // the statement `make` builds; the refusal when the query is incomplete or
  // the signature does not hold.
  template <class Make>
  std::optional<Reply> check_signed_query(const std::map<std::string, std::string>& q, std::string* pub_out,
                                          Make make, const char* pub_key = "pub") {
    auto pub = q.find(pub_key);
    auto iat = q.find("iat");
    auto sig = q.find("sig");
    if (pub == q.end() || iat == q.end() || sig == q.end()) return refuse(400, "bad request");
    int64_t iat_v = 0;
    try {
      iat_v = std::stoll(iat->second);
    } catch (...) {
      return refuse(400, "bad request");
    }
    if (!verify(pub->second, make(pub->second, iat_v), sig->second)) return refuse(401, "bad signature");
    *pub_out = pub->second;
    return std::nullopt;
  }

  // The room when `pub` is one of its members; otherwise the refusal.
  Room* member_room(const std::string& room_id, const std::string& pub, Reply* refusal) {
    auto r = rooms.find(room_id);
    if (r == rooms.end()) {
      *refusal = refuse(404, "no such room");
      return nullptr;
    }
    if (!r->second.members.contains(pub)) {
      *refusal = refuse(403, "not a member");
      return nullptr;
    }
    return &r->second;
  }

  Reply fetch_key_roll(const std::string& room_id, const std::map<std::string, std::string>& q) {
    std::string pub;
    auto refused = check_signed_query(q, &pub, [&](const std::string& p, int64_t iat) {
      return keyroll_fetch_message(room_id, p, iat);
    });
    if (refused) return *refused;
    Reply refusal;
    auto* room = member_room(room_id, pub, &refusal);
    if (!room) return refusal;
    auto entry = room->key_roll.find(pub);
    std::string sealed = entry == room->key_roll.end() ? "null" : quote(entry->second);
    return json_reply("{\"epoch\":" + std::to_string(room->key_epoch) + ",\"sealed\":" + sealed + "}");
  }

  Reply list_members(const std::string& room_id, const std::map<std::string, std::string>& q) {
    std::string pub_hex;
    auto refused = check_signed_query(q, &pub_hex, [&](const std::string& p, int64_t iat) {
      return members_list_message(room_id, p, iat);
    });
    if (refused) return *refused;
    Reply refusal;
    auto* room = member_room(room_id, pub_hex, &refusal);
    if (!room) return refusal;
    std::string out = "{\"ownerPub\":" + quote(room->owner) + ",\"members\":[";
    bool first = true;
    for (const auto& [p, m] : room->members) {
      if (!first) out += ',';
      first = false;
      out += "{\"pub\":" + quote(p) + ",\"role\":" + quote(m.role) + ",\"addedAt\":" + std::to_string(m.added_at);
      if (!m.x_pub.empty()) out += ",\"xPub\":" + quote(m.x_pub);
      out += "}";
    }
    return json_reply(out + "]}");
  }

  Reply change_member(const std::string& method, const std::string& room_id, const std::string& target,
                      const Json& b) {
    auto caller = text(b, "callerPub");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    auto role = text(b, "role");
    if (!caller || !iat || !sig || (method == "PATCH" && !role)) return refuse(400, "bad request");
    std::string statement = method == "PATCH" ? member_role_message(room_id, *caller, target, *role, *iat)
                                              : member_remove_message(room_id, *caller, target, *iat);
    if (!verify(*caller, statement, *sig)) return refuse(401, "bad signature");
    auto r = rooms.find(room_id);
    if (r == rooms.end()) return refuse(404, "no such room");
    if (r->second.owner != *caller) return refuse(403, "only the owner changes members");
    auto m = r->second.members.find(target);
    if (m == r->second.members.end() || target == r->second.owner) return json_reply("{\"ok\":false}");
    if (method == "PATCH") {
      m->second.role = role_of(*role);
    } else {
      r->second.members.erase(m);
      std::erase_if(tokens, [&](const auto& t) { return t.second.first == room_id && t.second.second == target; });
    }
    return json_reply("{\"ok\":true}");
  }

  using ParentedStatement = std::string (*)(std::string_view, std::string_view, std::string_view, int64_t);

  // A database or note-catalog room registered under its notebook room by
  // the notebook room's owner; the room's id must carry its kind's prefix.
  Reply register_child(const std::string& room_id, const Json& b, std::string_view prefix, ParentedStatement make) {
    auto caller = text(b, "callerPub");
    auto parent = text(b, "parentRoomId");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!caller || !parent || !iat || !sig) return refuse(400, "bad request");
    if (!verify(*caller, make(room_id, *parent, *caller, *iat), *sig)) return refuse(401, "bad signature");
    if (!room_id.starts_with(prefix) || !parent->starts_with("nb:")) return refuse(400, "bad room");
    auto p = rooms.find(*parent);
    if (p == rooms.end()) return refuse(404, "no such parent room");
    if (p->second.owner != *caller) return refuse(403, "only the notebook's owner registers");
    if (!place_under(room_id, *caller, *parent)) return refuse(409, "room has another owner");
    return json_reply("{\"ok\":true}");
  }

  Reply activate_gate(const std::string& room_id, const Json& b, bool task) {
    auto caller = text(b, "callerPub");
    auto floor = number(b, "minimumSchemaVersion");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    if (!caller || !floor || !iat || !sig) return refuse(400, "bad request");
    std::string statement = task ? task_schema_gate_message(room_id, *caller, *floor, *iat)
                                 : schema_gate_message(room_id, *caller, *floor, *iat);
    if (!verify(*caller, statement, *sig)) return refuse(401, "bad signature");
    auto r = rooms.find(room_id);
    if (r == rooms.end()) return refuse(404, "no such room");
    if (r->second.owner != *caller) return refuse(403, "only the owner gates");
    int64_t& kept = task ? r->second.task_schema_floor : r->second.schema_floor;
    kept = std::max(kept, *floor);
    // No socket below the floor is ever open here: the room socket admits
    // only clients whose token was issued at or above it.
    return json_reply("{\"roomId\":" + quote(room_id) + ",\"minimumSchemaVersion\":" + std::to_string(kept) +
                      ",\"activatedAt\":" + std::to_string(std::max<int64_t>(now_ms(), 1)) +
                      ",\"disconnectedSockets\":0}");
  }

  // The statement a published attestation was signed over, rebuilt from the
  // body; nothing when the checkpoint does not read.
  static std::optional<std::string> attestation_statement(std::string_view kind, const std::string& room_id,
                                                          const std::string& caller, const Json& checkpoint,
                                                          int64_t iat, std::string* compact) {
    if (kind == "row") {
      auto c = codecs::from_document<codecs::MigrationBackfillCheckpoint>(checkpoint);
      if (!c) return std::nullopt;
      *compact = write_row_checkpoint_json(*c);
      return row_migration_attestation_message(room_id, caller, *c, iat);
    }
    auto c = codecs::from_document<codecs::NoteMigrationRelayCheckpoint>(checkpoint);
    if (!c) return std::nullopt;
    *compact = write_note_checkpoint_json(*c);
    return note_migration_attestation_message(room_id, caller, *c, iat);
  }

  Reply publish_attestation(const std::string& kind, const std::string& room_id, const Json& b) {
    auto caller = text(b, "callerPub");
    auto iat = number(b, "iat");
    auto sig = text(b, "sig");
    auto checkpoint = b.find("checkpoint");
    if (!caller || !iat || !sig || checkpoint == b.end()) return refuse(400, "bad request");
    std::string compact;
    auto statement = attestation_statement(kind, room_id, *caller, *checkpoint, *iat, &compact);
    if (!statement) return refuse(400, "bad checkpoint");
    if (!verify(*caller, *statement, *sig)) return refuse(401, "bad signature");
    if (!admits(room_id, *caller)) return refuse(403, "not a member");
    std::string record = "{\"callerPub\":" + quote(*caller) + ",\"checkpoint\":" + compact +
                         ",\"iat\":" + std::to_string(*iat) + ",\"sig\":" + quote(*sig) +
                         ",\"updatedAt\":" + std::to_string(now_ms()) + "}";
    auto& list = rooms[room_id].attestations[kind];
    auto same = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == *caller; });
    if (same != list.end()) {
      same->second = std::move(record);
    } else {
      list.emplace_back(*caller, std::move(record));
    }
    return json_reply("{\"ok\":true}");
  }

  Reply list_attestations(const std::string& kind, const std::string& room_id,
                          const std::map<std::string, std::string>& q) {
    std::string caller;
    auto refused = check_signed_query(
        q, &caller,
        [&](const std::string& p, int64_t iat) {
          return kind == "row" ? row_migration_attestation_list_message(room_id, p, iat)
                               : note_migration_attestation_list_message(room_id, p, iat);
        },
        "callerPub");
    if (refused) return *refused;
    if (!admits(room_id, caller)) return refuse(403, "not a member");
    std::string out = "{\"attestations\":[";
    const auto& list = rooms[room_id].attestations[kind];
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out += ',';
      out += list[i].second;
    }
    return json_reply(out + "]}");
  }

  // Attestations a test placed directly, as a relay that lies would.
  void plant_attestation(const std::string& kind, const std::string& room_id, std::string record) {
    rooms[room_id].attestations[kind].emplace_back(std::string(), std::move(record));
  }

  Reply item_call(const std::string& method, const std::string& room_id, const std::string& op,
                  const std::string& item, const std::map<std::string, std::string>& q, const std::string& body) {
    auto token = q.find("token");
    if (token == q.end() || !token_admits(token->second, room_id)) return refuse(403, "bad token");
    auto r = rooms.find(room_id);
    if (r == rooms.end()) return refuse(404, "no such room");
    auto& store = op == "blobs" ? r->second.blobs : r->second.attachments;
    if (method == "PUT") {
      store[item] = body;
      return Reply{204, {}};
    }
    if (method == "DELETE") {
      return store.erase(item) ? Reply{204, {}} : refuse(404, "not found");
    }
    if (method != "GET") return refuse(405, "method not allowed");
    auto it = store.find(item);
    if (it == store.end()) return refuse(404, "not found");
    return Reply{200, it->second};
  }

  Reply route(const std::string& method, std::string_view target, const std::string& body) {
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return refuse(400, "bad target");
    std::string path = std::string(url->encoded_path());
    std::map<std::string, std::string> query;
    for (auto p : url->params()) query[p.key] = p.value;
    if (path == "/auth/token" || path == "/auth/tokens") {
      auto doc = support::json::parse_document(body, support::json::kSyncRecords);
      if (!doc || !doc->is_object() || method != "POST") return refuse(400, "bad request");
      return path == "/auth/token" ? auth_token(*doc) : auth_tokens(*doc);
    }
    // /rooms/{room}/{op}[/{item}]
    std::vector<std::string> parts;
    size_t i = 1;
    while (i <= path.size()) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      parts.push_back(percent_decode(std::string_view(path).substr(i, j - i)));
      i = j + 1;
    }
    if (parts.size() < 3 || parts.size() > 4 || parts[0] != "rooms") return refuse(404, "no such call");
    return room_call(method, parts[1], parts[2], parts.size() == 4 ? parts[3] : std::string(), query, body);
  }

  std::optional<Fault> take_fault(const std::string& method, std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (!it->method.empty() && it->method != method) continue;
      if (!path.starts_with(it->path_prefix)) continue;
      Fault f = *it;
      if (it->times > 0 && --it->times == 0) faults.erase(it);
      return f;
    }
    return std::nullopt;
  }

  // The fault that matches the request, and the relay's own answer unless
  // that fault replaces it. Kept out of line: the coroutine below stays small.
  [[gnu::noinline]] std::optional<Fault> dispatch(const std::string& method, const std::string& target,
                                                  const std::string& body, Reply& reply) {
    std::lock_guard lock(mu);
    // Every request is on record, also one a fault answers.
    std::string path(std::string_view(target).substr(0, target.find('?')));
    log.push_back(method + " " + path);
    bodies[path] = body;
    std::optional<Fault> fault = take_fault(method, target);
    if (!fault || fault->status == 0) reply = route(method, target, body);
    return fault;
  }

  // ---- room sockets ----

  static std::string entry_json(const LogEntry& e, bool tagged) {
    std::string out = tagged ? "{\"t\":\"update\",\"seq\":" : "{\"seq\":";
    out += std::to_string(e.seq);
    if (e.u) out += ",\"u\":" + quote(*e.u);
    if (e.r) out += ",\"r\":" + quote(*e.r);
    return out + "}";
  }

  static void send_to_others(Room& room, const RoomSocket* from, const std::string& frame) {
    std::erase_if(room.sockets, [](const auto& w) { return w.expired(); });
    for (const auto& w : room.sockets) {
      auto other = w.lock();
      if (other && other.get() != from && !other->closed) other->push(frame);
    }
  }

  // One text message from a socket of `room_id`, answered through the
  // sockets' outboxes. Called with `mu` held.
  void room_frame(const std::string& room_id, RoomSocket& self, const std::string& text) {
    auto doc = support::json::parse_document(text, support::json::kSyncRecords);
    auto r = rooms.find(room_id);
    if (!doc || !doc->is_object() || r == rooms.end()) {
      self.push("{\"t\":\"error\",\"message\":\"bad frame\"}");
      return;
    }
    Room& room = r->second;
    auto tag = this->text(*doc, "t");
    if (tag == "sync") {
      auto since = number(*doc, "since");
      if (!since) {
        self.push("{\"t\":\"error\",\"message\":\"bad frame\"}");
        return;
      }
      int64_t from = *since;
      if (!room.snapshot_blob.empty() && from < room.snapshot_upto) {
        self.push("{\"t\":\"snapshot\",\"blobId\":" + quote(room.snapshot_blob) +
                  ",\"upto\":" + std::to_string(room.snapshot_upto) + "}");
        from = room.snapshot_upto;
      }
      std::string batch = "{\"t\":\"batch\",\"updates\":[";
      bool any = false;
      for (const auto& e : room.log) {
        if (e.seq <= from) continue;
        if (any) batch += ',';
        any = true;
        batch += entry_json(e, false);
      }
      if (any) self.push(batch + "]}");
      const int64_t upto = room.log.empty() ? room.snapshot_upto : room.log.back().seq;
      self.push("{\"t\":\"synced\",\"upto\":" + std::to_string(std::max(upto, from)) + "}");
      return;
    }
    if (tag == "update" || tag == "update.ref") {
      auto payload = this->text(*doc, tag == "update" ? "u" : "r");
      if (!payload) {
        self.push("{\"t\":\"error\",\"message\":\"bad frame\"}");
        return;
      }
      LogEntry e;
      e.seq = (room.log.empty() ? room.snapshot_upto : room.log.back().seq) + 1;
      (tag == "update" ? e.u : e.r) = *payload;
      room.log.push_back(e);
      self.push("{\"t\":\"ack\",\"seq\":" + std::to_string(e.seq) + "}");
      send_to_others(room, &self, entry_json(e, true));
      return;
    }
    if (tag == "awareness") {
      auto a = this->text(*doc, "a");
      if (a) send_to_others(room, &self, "{\"t\":\"awareness\",\"a\":" + quote(*a) + "}");
      return;
    }
    self.push("{\"t\":\"error\",\"message\":\"bad frame\"}");
  }

  // The room a socket request may open: "/room/{room}?token=T" with a token
  // of that room; nothing otherwise.
  std::optional<std::string> socket_room(std::string_view target) {
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return std::nullopt;
    std::string path(url->encoded_path());
    if (!path.starts_with("/room/") || path.size() == 6) return std::nullopt;
    std::string room = percent_decode(std::string_view(path).substr(6));
    std::string token;
    for (auto p : url->params()) {
      if (p.key == "token") token = p.value;
    }
    std::lock_guard lock(mu);
    log.push_back("GET /room/" + room);
    if (!token_admits(token, room) || !rooms.contains(room)) return std::nullopt;
    return room;
  }

  asio::awaitable<void> write_frames(std::shared_ptr<beast::websocket::stream<beast::tcp_stream>> ws,
                                     std::shared_ptr<RoomSocket> sock) {
    boost::system::error_code ec;
    for (;;) {
      std::string frame;
      {
        std::lock_guard lock(mu);
        if (sock->outbox.empty()) {
          if (sock->closed) co_return;
          sock->wake.expires_at(asio::steady_timer::time_point::max());
        } else {
          frame = std::move(sock->outbox.front());
          sock->outbox.pop_front();
        }
      }
      if (frame.empty()) {
        co_await sock->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      ws->text(true);
      co_await ws->async_write(asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
  }

  asio::awaitable<void> serve_room(beast::tcp_stream stream, http::request<http::string_body> req,
                                   std::string room_id) {
    auto ws = std::make_shared<beast::websocket::stream<beast::tcp_stream>>(std::move(stream));
    ws->set_option(beast::websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws->read_message_max(kMaxRequestBody);
    boost::system::error_code ec;
    co_await ws->async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto sock = std::make_shared<RoomSocket>(ws->get_executor());
    {
      std::lock_guard lock(mu);
      rooms[room_id].sockets.push_back(sock);
    }
    asio::co_spawn(io, write_frames(ws, sock), asio::detached);
    for (;;) {
      beast::flat_buffer in;
      co_await ws->async_read(in, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      std::lock_guard lock(mu);
      room_frame(room_id, *sock, beast::buffers_to_string(in.data()));
    }
    std::lock_guard lock(mu);
    sock->closed = true;
    sock->wake.cancel();
  }

  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    for (;;) {
      stream.expires_after(std::chrono::seconds(30));
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxRequestBody);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      auto req = parser.release();
      if (beast::websocket::is_upgrade(req)) {
        auto room = socket_room(req.target());
        if (room) {
          co_await serve_room(std::move(stream), std::move(req), std::move(*room));
          co_return;
        }
        http::response<http::string_body> res{http::status::forbidden, req.version()};
        res.body() = "bad token";
        res.prepare_payload();
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        break;
      }
      std::string method(req.method_string());
      std::string target(req.target());
      Reply reply;
      std::optional<Fault> fault = dispatch(method, target, req.body(), reply);
      if (fault && fault->delay.count() > 0) {
        asio::steady_timer timer(stream.get_executor(), fault->delay);
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      if (fault && fault->status != 0) {
        reply = Reply{fault->status, fault->body};
        if (reply.body.size() < fault->pad_to) reply.body.append(fault->pad_to - reply.body.size(), 'x');
      }
      http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
      res.set(http::field::content_type, reply.status == 200 && !reply.body.empty() && reply.body[0] == '{'
                                             ? "application/json"
                                             : "text/plain");
      res.keep_alive(req.keep_alive());
      res.body() = std::move(reply.body);
      res.prepare_payload();
      stream.expires_after(std::chrono::seconds(30));
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !res.keep_alive()) break;
    }
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

LoopbackRelay::LoopbackRelay() : state_(std::make_shared<State>()) {
  auto& s = *state_;
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(ep.protocol());
  s.acceptor.set_option(asio::socket_base::reuse_address(true));
  s.acceptor.bind(ep);
  s.acceptor.listen();
  s.port = s.acceptor.local_endpoint().port();
  asio::co_spawn(s.io, s.accept_loop(), asio::detached);
  s.thread = std::thread([st = state_] { st->io.run(); });
}

LoopbackRelay::~LoopbackRelay() {
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string LoopbackRelay::base() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void LoopbackRelay::inject(Fault fault) {
  std::lock_guard lock(state_->mu);
  state_->faults.push_back(std::move(fault));
}

void LoopbackRelay::clear_faults() {
  std::lock_guard lock(state_->mu);
  state_->faults.clear();
}

std::optional<std::string> LoopbackRelay::blob(const std::string& room_id, const std::string& blob_id) const {
  std::lock_guard lock(state_->mu);
  auto r = state_->rooms.find(room_id);
  if (r == state_->rooms.end()) return std::nullopt;
  auto b = r->second.blobs.find(blob_id);
  if (b == r->second.blobs.end()) return std::nullopt;
  return b->second;
}

std::optional<std::string> LoopbackRelay::attachment(const std::string& room_id,
                                                     const std::string& attachment_id) const {
  std::lock_guard lock(state_->mu);
  auto r = state_->rooms.find(room_id);
  if (r == state_->rooms.end()) return std::nullopt;
  auto a = r->second.attachments.find(attachment_id);
  if (a == r->second.attachments.end()) return std::nullopt;
  return a->second;
}

std::optional<std::string> LoopbackRelay::parent(const std::string& room_id) const {
  std::lock_guard lock(state_->mu);
  auto r = state_->rooms.find(room_id);
  if (r == state_->rooms.end() || r->second.parent.empty()) return std::nullopt;
  return r->second.parent;
}

std::optional<std::string> LoopbackRelay::owner(const std::string& room_id) const {
  std::lock_guard lock(state_->mu);
  auto r = state_->rooms.find(room_id);
  if (r == state_->rooms.end()) return std::nullopt;
  return r->second.owner;
}

std::vector<MemberView> LoopbackRelay::members(const std::string& room_id) const {
  std::lock_guard lock(state_->mu);
  std::vector<MemberView> out;
  auto r = state_->rooms.find(room_id);
  if (r == state_->rooms.end()) return out;
  for (const auto& [pub, m] : r->second.members) out.push_back({pub, m.role});
  return out;
}

int64_t LoopbackRelay::key_epoch(const std::string& room_id) const {
  std::lock_guard lock(state_->mu);
  auto r = state_->rooms.find(room_id);
  return r == state_->rooms.end() ? 0 : r->second.key_epoch;
}

std::optional<std::string> LoopbackRelay::x_pub(const std::string& room_id, const std::string& pub) const {
  std::lock_guard lock(state_->mu);
  auto r = state_->rooms.find(room_id);
  if (r == state_->rooms.end()) return std::nullopt;
  auto m = r->second.members.find(pub);
  if (m == r->second.members.end() || m->second.x_pub.empty()) return std::nullopt;
  return m->second.x_pub;
}

int64_t LoopbackRelay::schema_floor(const std::string& room_id) const {
  std::lock_guard lock(state_->mu);
  auto r = state_->rooms.find(room_id);
  return r == state_->rooms.end() ? 0 : r->second.schema_floor;
}

void LoopbackRelay::plant_attestation(const std::string& kind, const std::string& room_id, std::string record_json) {
  std::lock_guard lock(state_->mu);
  state_->plant_attestation(kind, room_id, std::move(record_json));
}

std::vector<std::string> LoopbackRelay::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->log;
}

std::optional<std::string> LoopbackRelay::last_body(const std::string& prefix) const {
  std::lock_guard lock(state_->mu);
  std::optional<std::string> out;
  for (const auto& [path, body] : state_->bodies) {
    if (path.starts_with(prefix)) out = body;
  }
  return out;
}

}  // namespace morva::relay::loopback
