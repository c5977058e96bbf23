#pragma once
// Versions as per-peer op counts. The counters of one peer start at 0 and
// have no gaps, so a set of ops that a replica has seen is one number per
// peer: the exclusive end of the ops it holds. A missing peer and a value of
// 0 or below both mean "no op of this peer"; every comparison treats them
// alike.
#include <compare>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sevo/versions/common_types.h"
#include "sevo/versions/peer_hash.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

class ImVersionVector;

// One span per peer.
using PeerSpanMap = std::unordered_map<PeerID, CounterSpan, PeerHash>;

namespace version {
// Widens the peer's span to cover `span` (taken with ordered bounds), or
// inserts it.
void merge(PeerSpanMap& map, PeerID peer, CounterSpan span);
// Raises the start of the peer's span to span.end when the span starts below it.
void subtract_start(PeerSpanMap& map, PeerID peer, CounterSpan span);
}  // namespace version

// Bounds of a span where start == end counts as the reversed one-op span
// (used by extend/shrink/intersect).
struct NormalisedBounds {
  Counter start;
  Counter end;
};
NormalisedBounds normalised_bounds(CounterSpan span);
// Bounds where only a truly reversed span (start > end) is flipped.
NormalisedBounds ordered_bounds(CounterSpan span);

// Spans the first vector has and the second lacks (`left`), and the reverse (`right`).
struct VersionVectorDiff {
  PeerSpanMap left;
  PeerSpanMap right;

  template <class F>
  void for_each_id_span_left(F&& f) const {
    for (const auto& [peer, span] : left) f(IdSpan{peer, span});
  }
  template <class F>
  void for_each_id_span_right(F&& f) const {
    for (const auto& [peer, span] : right) f(IdSpan{peer, span});
  }
  std::vector<IdSpan> get_id_spans_left() const;
  std::vector<IdSpan> get_id_spans_right() const;
};

// A mutable version: hash map from peer to the exclusive end counter.
class VersionVector {
 public:
  using Map = std::unordered_map<PeerID, Counter, PeerHash>;

  VersionVector() = default;
  VersionVector(std::initializer_list<std::pair<const PeerID, Counter>> init) : map_(init) {}
  // The version that includes every given op: per peer one past its highest
  // counter (INT32_MAX stays INT32_MAX). Negative counters include nothing.
  static VersionVector from_ids(std::span<const ID> ids);
  // Exactly the entries of a plain map of peer to counter (any map type).
  template <class M>
  static VersionVector from_map(M map) {
    VersionVector v;
    for (const auto& [peer, counter] : map) v.insert(peer, counter);
    return v;
  }

  // Raw access. `get` answers none for a missing peer (values are as stored).
  std::optional<Counter> get(PeerID peer) const;
  // The value clamped at 0, 0 for a missing peer.
  Counter get_or_zero(PeerID peer) const;
  void insert(PeerID peer, Counter end) { map_[peer] = end; }
  void remove(PeerID peer) { map_.erase(peer); }
  bool contains_key(PeerID peer) const { return map_.count(peer) != 0; }
  void clear() { map_.clear(); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  const Map& map() const { return map_; }

  bool includes_id(ID id) const;
  bool includes_vv(const VersionVector& other) const;
  // Causal order: less, equivalent, greater, or unordered (concurrent).
  std::partial_ordering partial_cmp(const VersionVector& other) const;
  friend bool operator==(const VersionVector& a, const VersionVector& b);

  void merge(const VersionVector& other);
  VersionVector intersection(const VersionVector& other) const;
  std::optional<CounterSpan> intersect_span(IdSpan span) const;
  uint64_t distance_between(const VersionVector& other) const;
  std::vector<IdSpan> get_missing_span(const VersionVector& target) const;

  void extend_to_include(IdSpan span);
  void shrink_to_exclude(IdSpan span);
  void extend_to_include_end_id(ID id);
  void extend_to_include_last_id(ID id);
  void extend_to_include_im_vv(const ImVersionVector& other);

  VersionVectorDiff diff(const VersionVector& other) const;

  // Calls f(IdSpan) for each own entry (p, c) with the span (p, d..c) where d
  // is the other's value clamped at 0 and d < c. Allocates nothing.
  template <class F>
  void sub_iter(const VersionVector& other, F&& f) const {
    for (const auto& [peer, c] : map_) {
      Counter d = other.get_or_zero(peer);
      if (d < c) f(IdSpan{peer, CounterSpan{d, c}});
    }
  }
  template <class F>
  void sub_iter_im(const ImVersionVector& other, F&& f) const;
  // sub_iter of self against other, then of other against self.
  template <class F>
  void iter_between(const VersionVector& other, F&& f) const {
    sub_iter(other, f);
    other.sub_iter(*this, f);
  }
  PeerSpanMap sub_vec(const VersionVector& other) const;
  PeerSpanMap to_spans() const;
  void forward(const PeerSpanMap& spans);
  void retreat(const PeerSpanMap& spans);

  ImVersionVector to_im_vv() const;
  static VersionVector from_im_vv(const ImVersionVector& im);

  // Same byte form as ImVersionVector; peers are written in ascending order
  // so that equal vectors encode equally.
  support::Bytes encode() const;
  static support::Result<VersionVector, SevoError> decode(support::ByteView bytes);

 private:
  Map map_;
};

// The persistent twin of VersionVector: copying costs one reference, the
// entries live in an immutable vector sorted by peer that is shared between
// copies and copied only when one copy changes.
class ImVersionVector {
 public:
  using Entry = std::pair<PeerID, Counter>;

  ImVersionVector() = default;
  ImVersionVector(std::initializer_list<Entry> init);

  std::optional<Counter> get(PeerID peer) const;
  Counter get_or_zero(PeerID peer) const;
  bool contains_key(PeerID peer) const { return get(peer).has_value(); }
  // Stores the value unchanged (0 and below included).
  void insert(PeerID peer, Counter value);
  void remove(PeerID peer);
  void clear() { entries_.reset(); }
  size_t size() const { return entries_ ? entries_->size() : 0; }
  bool empty() const { return size() == 0; }
  // Entries in ascending peer order.
  const Entry* begin() const { return entries_ ? entries_->data() : nullptr; }
  const Entry* end() const { return entries_ ? entries_->data() + entries_->size() : nullptr; }

  void extend_to_include_last_id(ID id);
  void extend_to_include_im_vv(const ImVersionVector& other);

  std::partial_ordering partial_cmp(const ImVersionVector& other) const;
  friend bool operator==(const ImVersionVector& a, const ImVersionVector& b);

  static ImVersionVector from_vv(const VersionVector& vv);
  VersionVector to_vv() const { return VersionVector::from_im_vv(*this); }

  support::Bytes encode() const;
  // Fails with DecodeVersionVectorError when the count or a pair cannot be
  // read. A repeated peer keeps its last value; trailing bytes are ignored.
  static support::Result<ImVersionVector, SevoError> decode(support::ByteView bytes);

  // Pointer identity of the shared entries (tests of structure sharing).
  const void* shared_root() const { return entries_.get(); }

 private:
  explicit ImVersionVector(std::vector<Entry> sorted);
  std::vector<Entry>& make_mut();
  std::shared_ptr<const std::vector<Entry>> entries_;
};

template <class F>
void VersionVector::sub_iter_im(const ImVersionVector& other, F&& f) const {
  for (const auto& [peer, c] : map_) {
    Counter d = other.get_or_zero(peer);
    if (d < c) f(IdSpan{peer, CounterSpan{d, c}});
  }
}

// Per-peer counter ranges start <= c < end.
class VersionRange {
 public:
  struct Range {
    Counter start;
    Counter end;
    friend bool operator==(const Range&, const Range&) = default;
  };
  using Map = std::unordered_map<PeerID, Range, PeerHash>;

  void insert(PeerID peer, Counter start, Counter end) { map_[peer] = Range{start, end}; }
  std::optional<Range> get(PeerID peer) const;
  void clear() { map_.clear(); }
  const Map& map() const { return map_; }
  Map& map_mut() { return map_; }
  static VersionRange from_vv(const VersionVector& vv);

  bool contains_id(ID id) const;
  bool contains_id_span(IdSpan span) const;
  bool has_overlap_with(IdSpan span) const;
  void extends_to_include_id_span(IdSpan span);
  // Whether every op between the two versions (in either direction) lies in
  // the range, each span widened by one counter at its start.
  bool contains_ops_between(const VersionVector& a, const VersionVector& b) const;

 private:
  Map map_;
};

// Encodes (peer, counter) pairs in the shared version byte form.
void encode_version_entries(support::Bytes& out, const std::vector<std::pair<PeerID, Counter>>& sorted);

}  // namespace sevo
