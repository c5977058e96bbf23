#pragma once
// Identifiers of ops: the peer that made an op and that peer's op counter,
// the op's Lamport number, packed forms, and spans of one peer's counters.
// All are plain fixed-size values: copied, compared and hashed by field.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/bytes.h"
#include "support/result.h"
#include "support/varint.h"

namespace sevo {

class SevoError;
class CompactIdLp;
template <class Packed>
class OptionalPacked;

using PeerID = uint64_t;   // one editing replica
using Counter = int32_t;   // position of an op among one peer's ops
using Lamport = uint32_t;  // Lamport number of an op

inline constexpr Counter kCounterMax = INT32_MAX;
inline constexpr Lamport kLamportMax = UINT32_MAX;

// One op, or the first op of a run. Orders by peer, then counter.
struct ID {
  PeerID peer = 0;
  Counter counter = 0;

  static constexpr ID make(PeerID peer, Counter counter) { return ID{peer, counter}; }

  // 12 bytes: peer big-endian, then counter big-endian two's complement;
  // byte order matches id order for non-negative counters.
  support::Bytes to_bytes() const;
  // Requires exactly 12 bytes; any other length stops the program (caller error).
  static ID from_bytes(support::ByteView bytes);
  // "counter@peer", e.g. 5@12; fails with DecodeError "Invalid ID format".
  static support::Result<ID, SevoError> parse(std::string_view text);

  std::string to_string() const;  // 5@12
  // The compact form inside cursor and version bytes: the peer as LEB128,
  // then the counter zigzag-encoded as LEB128 of at most 5 bytes.
  void write_compact(support::Bytes& out) const;
  // DecodeError "malformed varint" (a counter wider than 32 bits included)
  // or "unexpected end of input".
  static support::Result<ID, SevoError> read_compact(support::ByteReader& in);
  ID inc(Counter n) const { return ID{peer, static_cast<Counter>(counter + n)}; }

  friend constexpr bool operator==(const ID&, const ID&) = default;
  friend constexpr auto operator<=>(const ID&, const ID&) = default;
};

// An op named by its Lamport number; two with the same number differ by peer.
struct IdLp {
  PeerID peer = 0;
  Lamport lamport = 0;

  // "L7@12"; fails with DecodeError "Invalid ID format".
  static support::Result<IdLp, SevoError> parse(std::string_view text);
  std::string to_string() const;
  // Requires lamport != 0xFFFFFFFF (fatal otherwise).
  CompactIdLp compact() const;

  friend constexpr bool operator==(const IdLp&, const IdLp&) = default;
  friend constexpr auto operator<=>(const IdLp&, const IdLp&) = default;
};

// All three coordinates of one op.
struct IdFull {
  PeerID peer = 0;
  Lamport lamport = 0;
  Counter counter = 0;

  ID id() const { return ID{peer, counter}; }
  IdLp idlp() const { return IdLp{peer, lamport}; }

  friend constexpr bool operator==(const IdFull&, const IdFull&) = default;
  friend constexpr auto operator<=>(const IdFull&, const IdFull&) = default;
};

// A tree node, named by the op that created it.
struct TreeID {
  PeerID peer = 0;
  Counter counter = 0;

  ID id() const { return ID{peer, counter}; }
  static TreeID from_id(ID id) { return TreeID{id.peer, id.counter}; }
  static support::Result<TreeID, SevoError> parse(std::string_view text);
  std::string to_string() const;  // -1@3
  std::string debug() const;      // TreeID { peer: 3, counter: -1 }

  friend constexpr bool operator==(const TreeID&, const TreeID&) = default;
  friend constexpr auto operator<=>(const TreeID&, const TreeID&) = default;
};

// A peer and a counter packed as counter XOR 0x7FFFFFFF in a never-zero slot;
// the counter 0x7FFFFFFF cannot be represented.
class CompactId {
 public:
  // Requires counter != 0x7FFFFFFF (fatal otherwise).
  static CompactId make(PeerID peer, Counter counter);
  // Fails exactly when the counter is 0x7FFFFFFF.
  static std::optional<CompactId> try_from(ID id);

  PeerID peer() const { return peer_; }
  Counter counter() const { return static_cast<Counter>(slot_ ^ 0x7FFFFFFFu); }
  ID to_id() const { return ID{peer_, counter()}; }
  // Same peer, counter + n (wrapping); reaching 0x7FFFFFFF is fatal.
  CompactId inc(int32_t n) const;

  friend bool operator==(const CompactId&, const CompactId&) = default;

 private:
  friend class OptionalPacked<CompactId>;
  CompactId(PeerID peer, uint32_t slot) : peer_(peer), slot_(slot) {}
  PeerID peer_;
  uint32_t slot_;  // never zero
};

// A peer and a bit-inverted Lamport number in a never-zero slot; the
// Lamport number 0xFFFFFFFF cannot be represented.
class CompactIdLp {
 public:
  // Requires lamport != 0xFFFFFFFF (fatal otherwise).
  static CompactIdLp make(PeerID peer, Lamport lamport);
  static std::optional<CompactIdLp> try_from(IdLp id);

  PeerID peer() const { return peer_; }
  Lamport lamport() const { return ~slot_; }
  IdLp to_idlp() const { return IdLp{peer_, lamport()}; }

  friend bool operator==(const CompactIdLp&, const CompactIdLp&) = default;

 private:
  friend class OptionalPacked<CompactIdLp>;
  CompactIdLp(PeerID peer, uint32_t slot) : peer_(peer), slot_(slot) {}
  PeerID peer_;
  uint32_t slot_;  // never zero
};

// An optional packed id no larger than the packed id: the zero slot means none.
template <class Packed>
class OptionalPacked {
 public:
  OptionalPacked() = default;
  OptionalPacked(Packed id) : peer_(id.peer_), slot_(id.slot_) {}  // NOLINT
  bool has_value() const { return slot_ != 0; }
  std::optional<Packed> get() const {
    if (!has_value()) return std::nullopt;
    return Packed(peer_, slot_);
  }

 private:
  PeerID peer_ = 0;
  uint32_t slot_ = 0;
};

using OptionalCompactId = OptionalPacked<CompactId>;
using OptionalCompactIdLp = OptionalPacked<CompactIdLp>;

// A half-open run of counters. start < end: forward, covers start..end-1.
// start > end: reversed, covers start down to end+1. start == end: empty.
struct CounterSpan {
  Counter start = 0;
  Counter end = 0;

  static constexpr CounterSpan make(Counter start, Counter end) { return CounterSpan{start, end}; }

  bool is_forward() const { return start < end; }
  bool is_reversed() const { return start > end; }
  bool is_empty() const { return start == end; }
  // The smallest and one past the largest counter covered, whatever the direction.
  Counter min() const { return start < end ? start : static_cast<Counter>(end + 1); }
  Counter norm_end() const { return start < end ? end : static_cast<Counter>(start + 1); }

  size_t content_len() const;
  size_t atom_len() const { return content_len(); }
  // Offsets counted from start in the span's own direction.
  // Requires from <= to and to - from <= length; stops the program otherwise.
  CounterSpan slice(size_t from, size_t to) const;

  // The start never crosses the end: a forward span can become empty, never reversed.
  void set_start(Counter new_start);
  void set_end(Counter new_end);
  void extend_include(Counter new_start, Counter new_end);

  std::string debug() const;  // 0~10

  friend constexpr bool operator==(const CounterSpan&, const CounterSpan&) = default;
};

// A run of one peer's op ids.
struct IdSpan {
  PeerID peer = 0;
  CounterSpan counter;

  static constexpr IdSpan make(PeerID peer, Counter start, Counter end) {
    return IdSpan{peer, CounterSpan{start, end}};
  }

  size_t content_len() const { return counter.content_len(); }
  size_t atom_len() const { return counter.content_len(); }
  IdSpan slice(size_t from, size_t to) const { return IdSpan{peer, counter.slice(from, to)}; }
  bool is_mergable(const IdSpan& other) const;
  void merge(const IdSpan& other);

  // Both spans read as forward spans; none when they share no counter.
  std::optional<IdSpan> get_intersection(const IdSpan& other) const;
  // The offsets inside other that this span covers; none when disjoint.
  std::optional<std::pair<size_t, size_t>> get_slice_range_on(const IdSpan& other) const;

  friend constexpr bool operator==(const IdSpan&, const IdSpan&) = default;
};

}  // namespace sevo

template <>
struct std::hash<sevo::ID> {
  size_t operator()(const sevo::ID& id) const;
};
template <>
struct std::hash<sevo::IdLp> {
  size_t operator()(const sevo::IdLp& id) const;
};
template <>
struct std::hash<sevo::IdFull> {
  size_t operator()(const sevo::IdFull& id) const;
};
template <>
struct std::hash<sevo::TreeID> {
  size_t operator()(const sevo::TreeID& id) const;
};
