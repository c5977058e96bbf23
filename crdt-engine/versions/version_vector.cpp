#include "sevo/versions/version_vector.h"

#include <algorithm>
#include <limits>

#include "support/varint.h"

namespace sevo {
namespace {

Counter clamp0(Counter c) { return c > 0 ? c : 0; }

Counter saturating_add(Counter a, int64_t b) {
  int64_t r = static_cast<int64_t>(a) + b;
  if (r > std::numeric_limits<Counter>::max()) return std::numeric_limits<Counter>::max();
  if (r < std::numeric_limits<Counter>::min()) return std::numeric_limits<Counter>::min();
  return static_cast<Counter>(r);
}

// Shared causal order over two vectors reached through lookups. `self_has`
// / `other_has` iterate entries; `get` answers the value of the other side.
template <class A, class B>
std::partial_ordering causal_order(const A& self, const B& other) {
  auto all_nonpositive = [](const auto& v) {
    for (const auto& [p, c] : v) {
      if (c > 0) return false;
    }
    return true;
  };
  if (other.empty()) {
    return all_nonpositive(self) ? std::partial_ordering::equivalent : std::partial_ordering::greater;
  }
  if (self.empty()) {
    return all_nonpositive(other) ? std::partial_ordering::equivalent : std::partial_ordering::less;
  }
  bool all_equal = true, not_behind = true, not_ahead = true;
  for (const auto& [p, g] : other) {
    std::optional<Counter> d = self.get(p);
    if (d) {
      bool nb = std::max(*d, 0) >= g;
      bool na = std::max(g, 0) >= *d;
      not_behind = not_behind && nb;
      not_ahead = not_ahead && na;
      all_equal = all_equal && nb && na;
    } else {
      bool ok = g <= 0;
      all_equal = all_equal && ok;
      not_behind = not_behind && ok;
    }
  }
  for (const auto& [p, d] : self) {
    if (other.get(p)) continue;
    bool ok = d <= 0;
    all_equal = all_equal && ok;
    not_ahead = not_ahead && ok;
  }
  if (all_equal) return std::partial_ordering::equivalent;
  if (not_behind) return std::partial_ordering::greater;
  if (not_ahead) return std::partial_ordering::less;
  return std::partial_ordering::unordered;
}

support::Result<std::vector<std::pair<PeerID, Counter>>, SevoError> decode_entries(support::ByteView bytes) {
  support::ByteReader r(bytes);
  auto count = r.uleb();
  if (!count) return support::fail(SevoError::decode_version_vector_error());
  std::unordered_map<PeerID, Counter, PeerHash> map;
  map.reserve(static_cast<size_t>(std::min<uint64_t>(*count, support::kMaxReserve)));
  for (uint64_t i = 0; i < *count; ++i) {
    auto peer = r.uleb();
    if (!peer) return support::fail(SevoError::decode_version_vector_error());
    auto zz = r.uleb();
    if (!zz || *zz > 0xFFFFFFFFULL) return support::fail(SevoError::decode_version_vector_error());
    uint32_t z = static_cast<uint32_t>(*zz);
    map[*peer] = static_cast<Counter>((z >> 1) ^ (0U - (z & 1U)));
  }
  std::vector<std::pair<PeerID, Counter>> out(map.begin(), map.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

NormalisedBounds normalised_bounds(CounterSpan s) {
  if (s.start < s.end) return {s.start, s.end};
  return {saturating_add(s.end, 1), saturating_add(s.start, 1)};
}

NormalisedBounds ordered_bounds(CounterSpan s) {
  if (s.start <= s.end) return {s.start, s.end};
  return {saturating_add(s.end, 1), saturating_add(s.start, 1)};
}

void encode_version_entries(support::Bytes& out, const std::vector<std::pair<PeerID, Counter>>& sorted) {
  support::write_uleb(out, sorted.size());
  for (const auto& [peer, c] : sorted) {
    support::write_uleb(out, peer);
    uint32_t z = (static_cast<uint32_t>(c) << 1) ^ static_cast<uint32_t>(c >> 31);
    support::write_uleb(out, z);
  }
}

namespace version {

void merge(PeerSpanMap& map, PeerID peer, CounterSpan span) {
  NormalisedBounds b = ordered_bounds(span);
  auto it = map.find(peer);
  if (it == map.end()) {
    map.emplace(peer, CounterSpan{b.start, b.end});
    return;
  }
  it->second.start = std::min(it->second.start, b.start);
  it->second.end = std::max(it->second.end, b.end);
}

void subtract_start(PeerSpanMap& map, PeerID peer, CounterSpan span) {
  auto it = map.find(peer);
  if (it != map.end() && it->second.start < span.end) it->second.start = span.end;
}

}  // namespace version

std::vector<IdSpan> VersionVectorDiff::get_id_spans_left() const {
  std::vector<IdSpan> out;
  for_each_id_span_left([&](IdSpan s) { out.push_back(s); });
  return out;
}

std::vector<IdSpan> VersionVectorDiff::get_id_spans_right() const {
  std::vector<IdSpan> out;
  for_each_id_span_right([&](IdSpan s) { out.push_back(s); });
  return out;
}

// ---- VersionVector ----

std::optional<Counter> VersionVector::get(PeerID peer) const {
  auto it = map_.find(peer);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

Counter VersionVector::get_or_zero(PeerID peer) const {
  auto it = map_.find(peer);
  return it == map_.end() ? 0 : clamp0(it->second);
}

bool VersionVector::includes_id(ID id) const {
  if (id.counter < 0) return false;
  auto it = map_.find(id.peer);
  return it != map_.end() && it->second > id.counter;
}

bool VersionVector::includes_vv(const VersionVector& other) const {
  auto o = partial_cmp(other);
  return o == std::partial_ordering::equivalent || o == std::partial_ordering::greater;
}

std::partial_ordering VersionVector::partial_cmp(const VersionVector& other) const {
  return causal_order(*this, other);
}

bool operator==(const VersionVector& a, const VersionVector& b) {
  for (const auto& [p, c] : a.map_) {
    if (clamp0(c) != b.get_or_zero(p)) return false;
  }
  for (const auto& [p, c] : b.map_) {
    if (clamp0(c) != a.get_or_zero(p)) return false;
  }
  return true;
}

void VersionVector::merge(const VersionVector& other) {
  for (const auto& [p, c] : other.map_) {
    if (c <= 0) continue;
    auto [it, inserted] = map_.try_emplace(p, c);
    if (!inserted && it->second < c) it->second = c;
  }
}

VersionVector VersionVector::intersection(const VersionVector& other) const {
  VersionVector out;
  for (const auto& [p, c] : map_) {
    auto o = other.get(p);
    if (!o) continue;
    Counter v = std::min(clamp0(c), clamp0(*o));
    if (v != 0) out.map_.emplace(p, v);
  }
  return out;
}

std::optional<CounterSpan> VersionVector::intersect_span(IdSpan span) const {
  auto own = get(span.peer);
  if (!own) return std::nullopt;
  NormalisedBounds b = normalised_bounds(span.counter);
  Counter s = std::max(b.start, 0);
  Counter e = std::min(b.end, *own);
  if (s >= e) return std::nullopt;
  return CounterSpan{s, e};
}

uint64_t VersionVector::distance_between(const VersionVector& other) const {
  uint64_t sum = 0;
  for (const auto& [p, c] : map_) {
    int64_t d = static_cast<int64_t>(clamp0(c)) - other.get_or_zero(p);
    sum += static_cast<uint64_t>(d < 0 ? -d : d);
  }
  for (const auto& [p, c] : other.map_) {
    if (contains_key(p)) continue;
    sum += static_cast<uint64_t>(clamp0(c));
  }
  return sum;
}

std::vector<IdSpan> VersionVector::get_missing_span(const VersionVector& target) const {
  std::vector<IdSpan> out;
  for (const auto& [p, t] : target.map_) {
    if (t <= 0) continue;
    Counter m = get_or_zero(p);
    if (m < t) out.push_back(IdSpan{p, CounterSpan{m, t}});
  }
  return out;
}

void VersionVector::extend_to_include(IdSpan span) {
  Counter e = normalised_bounds(span.counter).end;
  if (e > 0) {
    auto [it, inserted] = map_.try_emplace(span.peer, e);
    if (!inserted && it->second < e) it->second = e;
    return;
  }
  auto it = map_.find(span.peer);
  if (it != map_.end() && it->second < 0) map_.erase(it);
}

void VersionVector::shrink_to_exclude(IdSpan span) {
  NormalisedBounds b = normalised_bounds(span.counter);
  if (std::max(b.start, 0) >= b.end) return;
  if (b.start <= 0) {
    map_.erase(span.peer);
    return;
  }
  auto it = map_.find(span.peer);
  if (it == map_.end()) return;
  if (it->second > 0) {
    it->second = std::min(it->second, b.start);
  } else {
    map_.erase(it);
  }
}

void VersionVector::extend_to_include_end_id(ID id) {
  if (id.counter <= 0) return;
  auto [it, inserted] = map_.try_emplace(id.peer, id.counter);
  if (!inserted && it->second < id.counter) it->second = id.counter;
}

void VersionVector::extend_to_include_last_id(ID id) {
  extend_to_include_end_id(ID{id.peer, saturating_add(id.counter, 1)});
}

void VersionVector::extend_to_include_im_vv(const ImVersionVector& other) {
  for (const auto& [p, c] : other) {
    if (c <= 0) continue;
    auto [it, inserted] = map_.try_emplace(p, c);
    if (!inserted && it->second < c) it->second = c;
  }
}

VersionVectorDiff VersionVector::diff(const VersionVector& other) const {
  VersionVectorDiff d;
  auto visit = [&](PeerID p) {
    Counter a = get_or_zero(p), b = other.get_or_zero(p);
    if (a > b) d.left.emplace(p, CounterSpan{b, a});
    if (b > a) d.right.emplace(p, CounterSpan{a, b});
  };
  for (const auto& [p, c] : map_) visit(p);
  for (const auto& [p, c] : other.map_) {
    if (!contains_key(p)) visit(p);
  }
  return d;
}

PeerSpanMap VersionVector::sub_vec(const VersionVector& other) const {
  PeerSpanMap out;
  sub_iter(other, [&](IdSpan s) { out.emplace(s.peer, s.counter); });
  return out;
}

PeerSpanMap VersionVector::to_spans() const {
  PeerSpanMap out;
  for (const auto& [p, c] : map_) {
    if (c > 0) out.emplace(p, CounterSpan{0, c});
  }
  return out;
}

void VersionVector::forward(const PeerSpanMap& spans) {
  for (const auto& [p, s] : spans) extend_to_include(IdSpan{p, s});
}

void VersionVector::retreat(const PeerSpanMap& spans) {
  for (const auto& [p, s] : spans) shrink_to_exclude(IdSpan{p, s});
}

ImVersionVector VersionVector::to_im_vv() const { return ImVersionVector::from_vv(*this); }

VersionVector VersionVector::from_im_vv(const ImVersionVector& im) {
  VersionVector out;
  out.map_.reserve(im.size());
  for (const auto& [p, c] : im) out.map_.emplace(p, c);
  return out;
}

support::Bytes VersionVector::encode() const {
  std::vector<std::pair<PeerID, Counter>> sorted(map_.begin(), map_.end());
  std::sort(sorted.begin(), sorted.end());
  support::Bytes out;
  encode_version_entries(out, sorted);
  return out;
}

support::Result<VersionVector, SevoError> VersionVector::decode(support::ByteView bytes) {
  auto entries = decode_entries(bytes);
  if (!entries) return support::fail(entries.error());
  VersionVector out;
  for (const auto& [p, c] : *entries) out.map_.emplace(p, c);
  return out;
}

// ---- ImVersionVector ----

ImVersionVector::ImVersionVector(std::vector<Entry> sorted) {
  if (!sorted.empty()) entries_ = std::make_shared<const std::vector<Entry>>(std::move(sorted));
}

ImVersionVector::ImVersionVector(std::initializer_list<Entry> init) {
  for (const auto& [p, c] : init) insert(p, c);
}

std::vector<ImVersionVector::Entry>& ImVersionVector::make_mut() {
  // Copy-on-write: entries shared with another copy are duplicated first.
  if (!entries_ || entries_.use_count() > 1) {
    auto copy = entries_ ? std::make_shared<std::vector<Entry>>(*entries_) : std::make_shared<std::vector<Entry>>();
    entries_ = copy;
    return *copy;
  }
  return const_cast<std::vector<Entry>&>(*entries_);
}

std::optional<Counter> ImVersionVector::get(PeerID peer) const {
  if (!entries_) return std::nullopt;
  auto it = std::lower_bound(entries_->begin(), entries_->end(), peer,
                             [](const Entry& e, PeerID p) { return e.first < p; });
  if (it == entries_->end() || it->first != peer) return std::nullopt;
  return it->second;
}

Counter ImVersionVector::get_or_zero(PeerID peer) const { return clamp0(get(peer).value_or(0)); }

void ImVersionVector::insert(PeerID peer, Counter value) {
  auto cur = get(peer);
  if (cur && *cur == value) return;
  auto& v = make_mut();
  auto it = std::lower_bound(v.begin(), v.end(), peer, [](const Entry& e, PeerID p) { return e.first < p; });
  if (it != v.end() && it->first == peer) {
    it->second = value;
  } else {
    v.insert(it, Entry{peer, value});
  }
}

void ImVersionVector::remove(PeerID peer) {
  if (!get(peer)) return;
  auto& v = make_mut();
  auto it = std::lower_bound(v.begin(), v.end(), peer, [](const Entry& e, PeerID p) { return e.first < p; });
  v.erase(it);
  if (v.empty()) entries_.reset();
}

void ImVersionVector::extend_to_include_last_id(ID id) {
  if (id.counter < 0) return;
  Counter end = saturating_add(id.counter, 1);
  Counter own = get_or_zero(id.peer);
  if (!get(id.peer) || own < end) insert(id.peer, std::max(own, end));
}

void ImVersionVector::extend_to_include_im_vv(const ImVersionVector& other) {
  if (other.empty()) return;
  if (empty()) {
    // Share the other's entries outright, keeping only positive values.
    bool all_positive = std::all_of(other.begin(), other.end(), [](const Entry& e) { return e.second > 0; });
    if (all_positive) {
      entries_ = other.entries_;
      return;
    }
  }
  std::vector<Entry> merged;
  merged.reserve(size() + other.size());
  const Entry *a = begin(), *ae = end(), *b = other.begin(), *be = other.end();
  bool changed = false;
  while (a != ae || b != be) {
    if (b == be || (a != ae && a->first < b->first)) {
      merged.push_back(*a++);
    } else if (a == ae || b->first < a->first) {
      if (b->second > 0) {
        merged.push_back(*b);
        changed = true;
      }
      ++b;
    } else {
      Counter v = a->second;
      if (b->second > 0 && b->second > v) {
        v = b->second;
        changed = true;
      }
      merged.push_back(Entry{a->first, v});
      ++a;
      ++b;
    }
  }
  if (changed) *this = ImVersionVector(std::move(merged));
}

std::partial_ordering ImVersionVector::partial_cmp(const ImVersionVector& other) const {
  return causal_order(*this, other);
}

bool operator==(const ImVersionVector& a, const ImVersionVector& b) {
  if (a.entries_ == b.entries_) return true;
  for (const auto& [p, c] : a) {
    if (clamp0(c) != b.get_or_zero(p)) return false;
  }
  for (const auto& [p, c] : b) {
    if (clamp0(c) != a.get_or_zero(p)) return false;
  }
  return true;
}

ImVersionVector ImVersionVector::from_vv(const VersionVector& vv) {
  std::vector<Entry> sorted(vv.begin(), vv.end());
  std::sort(sorted.begin(), sorted.end());
  return ImVersionVector(std::move(sorted));
}

support::Bytes ImVersionVector::encode() const {
  support::Bytes out;
  encode_version_entries(out, entries_ ? *entries_ : std::vector<Entry>{});
  return out;
}

support::Result<ImVersionVector, SevoError> ImVersionVector::decode(support::ByteView bytes) {
  auto entries = decode_entries(bytes);
  if (!entries) return support::fail(entries.error());
  return ImVersionVector(std::move(*entries));
}

// ---- VersionRange ----

std::optional<VersionRange::Range> VersionRange::get(PeerID peer) const {
  auto it = map_.find(peer);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

VersionRange VersionRange::from_vv(const VersionVector& vv) {
  VersionRange r;
  for (const auto& [p, c] : vv) {
    if (c > 0) r.insert(p, 0, c);
  }
  return r;
}

bool VersionRange::contains_id(ID id) const {
  auto r = get(id.peer);
  return r && r->start <= id.counter && id.counter < r->end;
}

bool VersionRange::contains_id_span(IdSpan span) const {
  auto r = get(span.peer);
  if (!r) return false;
  NormalisedBounds b = ordered_bounds(span.counter);
  return r->start <= b.start && b.end <= r->end;
}

bool VersionRange::has_overlap_with(IdSpan span) const {
  auto r = get(span.peer);
  if (!r) return false;
  NormalisedBounds b = ordered_bounds(span.counter);
  return r->start < b.end && b.start < r->end;
}

void VersionRange::extends_to_include_id_span(IdSpan span) {
  NormalisedBounds b = ordered_bounds(span.counter);
  auto [it, inserted] = map_.try_emplace(span.peer, Range{b.start, b.end});
  if (!inserted) {
    it->second.start = std::min(it->second.start, b.start);
    it->second.end = std::max(it->second.end, b.end);
  }
}

bool VersionRange::contains_ops_between(const VersionVector& a, const VersionVector& b) const {
  bool ok = true;
  auto check = [&](IdSpan s) {
    if (!ok) return;
    s.counter.start = saturating_add(s.counter.start, -1);
    ok = contains_id_span(s);
  };
  a.sub_iter(b, check);
  if (ok) b.sub_iter(a, check);
  return ok;
}

VersionVector VersionVector::from_ids(std::span<const ID> ids) {
  VersionVector vv;
  for (ID id : ids) {
    if (id.counter < 0) continue;
    Counter end = id.counter == INT32_MAX ? INT32_MAX : id.counter + 1;
    // The highest counter of a peer wins whatever the order of the ids.
    auto [it, inserted] = vv.map_.try_emplace(id.peer, end);
    if (!inserted && it->second < end) it->second = end;
  }
  return vv;
}

}  // namespace sevo
