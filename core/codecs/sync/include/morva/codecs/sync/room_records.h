#pragma once
// Records of the live page rooms: the durable relay cursor of a page room
// session and the stored updates of a batch frame.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morva/codecs/sync/json_io.h"

namespace morva::codecs {

// Peer id to counter, the shape of a version vector. In JSON an object
// whose keys are the peer ids in decimal digits. Written in ascending peer
// order so that two equal maps always give equal text.
using PeerCounters = std::map<uint64_t, int32_t>;

// Keys must hold a decimal integer 0..2^64-1 and nothing else (no sign, no
// leading zero, no fraction); values are signed 32-bit. A peer given twice
// keeps its later counter.
struct PeerCountersCodec {
  static json::Status read(json::Source& s, PeerCounters& out);
  static void write(json::Writer& w, const PeerCounters& v);
};

struct SevoReconnectState {
  PeerCounters acknowledged_peer_state;
  friend bool operator==(const SevoReconnectState&, const SevoReconnectState&) = default;
};
inline const json::Record<SevoReconnectState>& json_descriptor(std::type_identity<SevoReconnectState>) {
  static const json::Record<SevoReconnectState> d(
      json::struct_name("SevoReconnectState"), json::kLenient,
      {json::required<&SevoReconnectState::acknowledged_peer_state, PeerCountersCodec>("acknowledged_peer_state")});
  return d;
}

// The durable position of a page room's relay session.
struct SevoRelayCursor {
  int64_t last_seq = 0;
  int64_t key_epoch = 0;  // 0 when absent
  SevoReconnectState reconnect;
  PeerCounters server_known;  // empty when absent
  friend bool operator==(const SevoRelayCursor&, const SevoRelayCursor&) = default;
};
inline const json::Record<SevoRelayCursor>& json_descriptor(std::type_identity<SevoRelayCursor>) {
  static const json::Record<SevoRelayCursor> d(
      json::struct_name("SevoRelayCursor"), json::kLenient,
      {json::required<&SevoRelayCursor::last_seq>("last_seq"),
       json::defaulted<&SevoRelayCursor::key_epoch>("key_epoch"),
       json::required<&SevoRelayCursor::reconnect>("reconnect"),
       json::defaulted<&SevoRelayCursor::server_known, PeerCountersCodec>("server_known")});
  return d;
}

// One stored room update in a batch frame: inline ("u") or by reference
// ("r"); the reader requires neither.
struct ServerRow {
  int64_t seq = 0;
  std::optional<std::string> u;
  std::optional<std::string> r;
  friend bool operator==(const ServerRow&, const ServerRow&) = default;
};
inline const json::Record<ServerRow>& json_descriptor(std::type_identity<ServerRow>) {
  static const json::Record<ServerRow> d(json::struct_name("ServerRow"), json::kLenient,
                                          {json::required<&ServerRow::seq>("seq"), json::optional<&ServerRow::u>("u"),
                                           json::optional<&ServerRow::r>("r")});
  return d;
}

}  // namespace morva::codecs
