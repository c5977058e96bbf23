#pragma once
// A relay on 127.0.0.1 for tests: it speaks the relay HTTP API the core
// uses (tokens from signed statements, rooms, invites and claims, members
// and roles, blobs and attachments, compaction, schema gates, attestations)
// and the room socket, and keeps everything in memory. README.md beside
// this header is its contract.
//
// The server runs on a thread of its own; every public member is safe to
// call from any thread while it runs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morva::relay::loopback {

// How the relay misbehaves for matching requests, in the order the fields
// apply: wait `delay`, then (when `status` is set) answer with it and
// `body`, padded with `pad_to` bytes of "x" when that is larger.
struct Fault {
  std::string method;       // "GET", "POST", ...; empty matches any
  std::string path_prefix;  // matched against the path without its query
  std::chrono::milliseconds delay{0};
  unsigned status = 0;      // 0: answer normally after the delay
  std::string body;
  size_t pad_to = 0;
  int times = -1;           // how many requests it hits; -1 for all
};

struct MemberView {
  std::string pub;
  std::string role;
};

class LoopbackRelay {
 public:
  LoopbackRelay();
  ~LoopbackRelay();
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string base() const;

  void inject(Fault fault);
  void clear_faults();

  // Inspection for tests.
  std::optional<std::string> blob(const std::string& room_id, const std::string& blob_id) const;
  std::optional<std::string> attachment(const std::string& room_id, const std::string& attachment_id) const;
  std::optional<std::string> owner(const std::string& room_id) const;
  // The room a room was granted or attached under.
  std::optional<std::string> parent(const std::string& room_id) const;
  std::vector<MemberView> members(const std::string& room_id) const;
  // The room's key epoch (0 before any key roll).
  int64_t key_epoch(const std::string& room_id) const;
  // The exchange key a member registered with the room.
  std::optional<std::string> x_pub(const std::string& room_id, const std::string& pub) const;
  // The room's structure schema floor (0 before any gate).
  int64_t schema_floor(const std::string& room_id) const;
  // Appends a record to the room's attestations of `kind` ("row" or
  // "note") as it is, unchecked: a relay that lies or stores garbage.
  void plant_attestation(const std::string& kind, const std::string& room_id, std::string record_json);
  // "METHOD /path" of every request received, queries left out.
  std::vector<std::string> requests() const;
  // The JSON body of the last request whose path starts with `prefix`.
  std::optional<std::string> last_body(const std::string& prefix) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morva::relay::loopback
