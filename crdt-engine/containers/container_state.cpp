#include "sevo/containers/container_state.h"

#include "support/fatal.h"
#include "support/varint.h"

namespace sevo {

void unreachable() { support::fatal("internal error: entered unreachable code"); }

ValueOrHandler DocContext::to_value_or_handler(const SevoValue& value) {
  if (const ContainerID* id = value.as_container()) return ValueOrHandler(attached_handler(*id));
  return ValueOrHandler(value);
}

std::shared_ptr<DocContext> ApplyContext::upgrade() const {
  auto doc = this->doc.lock();
  if (!doc) support::fatal("called `Option::unwrap()` on a `None` value");
  return doc;
}

support::Result<void, SevoError> ContainerState::validate_diff(const StateDiff&) const { return {}; }

support::Result<void, SevoError> ContainerState::validate_diff_in_mode(const StateDiff& diff, DiffApplyMode) const {
  return validate_diff(diff);
}

void PeerRegister::write(support::Bytes& out) const {
  support::write_uleb(out, peers().size());
  for (PeerID p : peers()) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(p >> (8 * i)));
  }
}

support::Result<std::vector<PeerID>, SevoError> decode_peer_table(std::string_view context,
                                                                  support::ByteReader& in) {
  auto fail = [&](std::string_view piece) {
    return support::fail(SevoError::decode_error(std::string(context) + std::string(piece)));
  };
  // LEB128 by hand: the tenth byte may only carry the top bit of a u64.
  uint64_t count = 0;
  for (int i = 0;; ++i) {
    auto b = in.u8();
    if (!b) return fail(": invalid peer table length");
    if (i == 9 && *b > 1) return fail(": invalid peer table length");
    count |= static_cast<uint64_t>(*b & 0x7F) << (7 * i);
    if ((*b & 0x80) == 0) break;
    if (i == 9) return fail(": invalid peer table length");
  }
  if ((count >> 61) != 0) return fail(": peer table byte length overflow");
  if (count * 8 > in.remaining()) return fail(": truncated peer table");
  std::vector<PeerID> peers;
  peers.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) peers.push_back(*in.le<uint64_t>());
  return peers;
}

support::Result<PeerID, SevoError> decode_peer(std::string_view context, const std::vector<PeerID>& peers,
                                               uint64_t peer_idx) {
  if (peer_idx >= peers.size()) {
    return support::fail(SevoError::decode_error(std::string(context) + ": peer index out of range"));
  }
  return peers[static_cast<size_t>(peer_idx)];
}

support::Result<Lamport, SevoError> decode_id_lamport(std::string_view context, int32_t counter, int32_t offset) {
  auto fail = [&](std::string_view piece) {
    return support::fail(SevoError::decode_error(std::string(context) + std::string(piece)));
  };
  if (counter < 0) return fail(": negative counter");
  int32_t lamport;
  if (__builtin_add_overflow(counter, offset, &lamport)) return fail(": lamport overflow");
  if (lamport < 0) return fail(": negative lamport");
  return static_cast<Lamport>(lamport);
}

support::Result<IdFull, SevoError> decode_id_full(std::string_view context, const std::vector<PeerID>& peers,
                                                  uint64_t peer_idx, int32_t counter, int32_t lamport_sub) {
  auto peer = decode_peer(context, peers, peer_idx);
  if (!peer) return support::fail(peer.error());
  auto lamport = decode_id_lamport(context, counter, lamport_sub);
  if (!lamport) return support::fail(lamport.error());
  return IdFull{*peer, *lamport, counter};
}

}  // namespace sevo
