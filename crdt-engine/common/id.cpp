#include "sevo/common/id.h"

#include <charconv>
#include <cstdlib>

#include "sevo/common/error.h"
#include "sevo/common/fx_hash.h"
#include "support/fatal.h"

namespace sevo {
namespace {

// Decimal integer of type T with an optional leading "+" (and "-" for signed
// types), the whole piece and nothing else.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

SevoError invalid_id() { return SevoError::decode_error("Invalid ID format"); }

// Splits at "@" into exactly two pieces.
std::optional<std::pair<std::string_view, std::string_view>> split_at(std::string_view text) {
  size_t at = text.find('@');
  if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos)
    return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

}  // namespace

support::Bytes ID::to_bytes() const {
  support::Bytes out;
  out.reserve(12);
  support::put_be<uint64_t>(out, peer);
  support::put_be<uint32_t>(out, static_cast<uint32_t>(counter));
  return out;
}

ID ID::from_bytes(support::ByteView bytes) {
  if (bytes.size() != 12) {
    support::fatal("Invalid ID bytes. Expected 12 bytes but got " + std::to_string(bytes.size()) +
                   " bytes");
  }
  return ID{support::get_be<uint64_t>(bytes.data()),
            static_cast<Counter>(support::get_be<uint32_t>(bytes.data() + 8))};
}

support::Result<ID, SevoError> ID::parse(std::string_view text) {
  auto parts = split_at(text);
  if (!parts) return support::fail(invalid_id());
  auto counter = parse_decimal<Counter>(parts->first);
  auto peer = parse_decimal<PeerID>(parts->second);
  if (!counter || !peer) return support::fail(invalid_id());
  return ID{*peer, *counter};
}

std::string ID::to_string() const { return std::to_string(counter) + "@" + std::to_string(peer); }

support::Result<IdLp, SevoError> IdLp::parse(std::string_view text) {
  auto parts = split_at(text);
  if (!parts || text.front() != 'L') return support::fail(invalid_id());
  auto lamport = parse_decimal<Lamport>(parts->first.substr(1));
  auto peer = parse_decimal<PeerID>(parts->second);
  if (!lamport || !peer) return support::fail(invalid_id());
  return IdLp{*peer, *lamport};
}

std::string IdLp::to_string() const {
  return "L" + std::to_string(lamport) + "@" + std::to_string(peer);
}

CompactIdLp IdLp::compact() const { return CompactIdLp::make(peer, lamport); }

support::Result<TreeID, SevoError> TreeID::parse(std::string_view text) {
  auto id = ID::parse(text);
  if (!id) return support::fail(id.error());
  return TreeID::from_id(*id);
}

std::string TreeID::to_string() const { return id().to_string(); }

std::string TreeID::debug() const {
  return "TreeID { peer: " + std::to_string(peer) + ", counter: " + std::to_string(counter) + " }";
}

CompactId CompactId::make(PeerID peer, Counter counter) {
  support::check(counter != kCounterMax, "CompactId cannot hold the counter 2147483647");
  return CompactId(peer, static_cast<uint32_t>(counter) ^ 0x7FFFFFFFu);
}

std::optional<CompactId> CompactId::try_from(ID id) {
  if (id.counter == kCounterMax) return std::nullopt;
  return make(id.peer, id.counter);
}

CompactId CompactId::inc(int32_t n) const {
  uint32_t next = static_cast<uint32_t>(counter()) + static_cast<uint32_t>(n);
  return make(peer_, static_cast<Counter>(next));
}

CompactIdLp CompactIdLp::make(PeerID peer, Lamport lamport) {
  support::check(lamport != kLamportMax, "CompactIdLp cannot hold the Lamport number 4294967295");
  return CompactIdLp(peer, ~lamport);
}

std::optional<CompactIdLp> CompactIdLp::try_from(IdLp id) {
  if (id.lamport == kLamportMax) return std::nullopt;
  return make(id.peer, id.lamport);
}

size_t CounterSpan::content_len() const {
  int64_t d = static_cast<int64_t>(end) - static_cast<int64_t>(start);
  return static_cast<size_t>(d < 0 ? -d : d);
}

CounterSpan CounterSpan::slice(size_t from, size_t to) const {
  support::check(from <= to && to - from <= content_len(), "CounterSpan slice out of range");
  int64_t s = start;
  if (start < end) {
    return CounterSpan{static_cast<Counter>(s + static_cast<int64_t>(from)),
                       static_cast<Counter>(s + static_cast<int64_t>(to))};
  }
  return CounterSpan{static_cast<Counter>(s - static_cast<int64_t>(from)),
                     static_cast<Counter>(s - static_cast<int64_t>(to))};
}

void CounterSpan::set_start(Counter new_start) {
  start = is_forward() ? std::min(new_start, end) : std::max(new_start, end);
}

void CounterSpan::set_end(Counter new_end) {
  end = is_forward() ? std::max(new_end, start) : std::min(new_end, start);
}

void CounterSpan::extend_include(Counter new_start, Counter new_end) {
  set_start(new_start);
  set_end(new_end);
}

std::string CounterSpan::debug() const { return std::to_string(start) + "~" + std::to_string(end); }

bool IdSpan::is_mergable(const IdSpan& other) const {
  if (peer != other.peer) return false;
  int64_t s = counter.start, e = counter.end, bs = other.counter.start, be = other.counter.end;
  if (content_len() == 1) {
    if (other.content_len() == 1) return s + 1 == bs || s == bs + 1;
    return (s == bs - 1 && be > bs) || (s == bs + 1 && be <= bs);
  }
  if (other.content_len() == 1) return e == bs;
  if (e != bs) return false;
  return e > s ? be > e : be <= e;
}

void IdSpan::merge(const IdSpan& other) {
  int64_t s = counter.start;
  int64_t bs = other.counter.start;
  int64_t e = counter.end;
  if (content_len() == 1 && other.content_len() == 1) {
    if (s + 1 == bs) {
      e = s + 2;
    } else if (s - 1 == bs) {
      e = s - 2;
    }
  } else if (content_len() == 1) {
    e = other.counter.end;
  } else if (other.content_len() == 1) {
    e = counter.is_forward() ? e + 1 : e - 1;
  } else {
    e = other.counter.end;
  }
  counter.end = static_cast<Counter>(e);
}

std::optional<IdSpan> IdSpan::get_intersection(const IdSpan& other) const {
  if (peer != other.peer) return std::nullopt;
  Counter s = std::max(counter.start, other.counter.start);
  Counter e = std::min(counter.end, other.counter.end);
  if (s < e) return IdSpan{peer, CounterSpan{s, e}};
  return std::nullopt;
}

std::optional<std::pair<size_t, size_t>> IdSpan::get_slice_range_on(const IdSpan& other) const {
  if (peer != other.peer) return std::nullopt;
  int64_t lo = std::min(counter.start, counter.end), hi = std::max(counter.start, counter.end);
  int64_t olo = std::min(other.counter.start, other.counter.end);
  int64_t ohi = std::max(other.counter.start, other.counter.end);
  if (lo >= ohi || hi <= olo) return std::nullopt;
  return std::pair{static_cast<size_t>(std::max(lo, olo) - olo),
                   static_cast<size_t>(std::min(ohi, hi) - olo)};
}

void ID::write_compact(support::Bytes& out) const {
  support::write_uleb(out, peer);
  support::write_uleb(out, (static_cast<uint32_t>(counter) << 1) ^ static_cast<uint32_t>(counter >> 31));
}

support::Result<ID, SevoError> ID::read_compact(support::ByteReader& in) {
  auto fail = [](support::ReadError e) {
    return support::fail(SevoError::decode_error(e == support::ReadError::kUnexpectedEnd ? "unexpected end of input"
                                                                                        : "malformed varint"));
  };
  auto peer = in.uleb();
  if (!peer) return fail(peer.error());
  auto zz = in.uleb32_strict();
  if (!zz) return fail(zz.error());
  return ID{*peer, static_cast<Counter>(*zz >> 1) ^ -static_cast<Counter>(*zz & 1)};
}

}  // namespace sevo

namespace {
size_t hash_words(std::initializer_list<uint64_t> words) {
  sevo::FxHasher h;
  for (uint64_t w : words) h.write_u64(w);
  return static_cast<size_t>(h.finish());
}
}  // namespace

size_t std::hash<sevo::ID>::operator()(const sevo::ID& id) const {
  return hash_words({id.peer, static_cast<uint32_t>(id.counter)});
}
size_t std::hash<sevo::IdLp>::operator()(const sevo::IdLp& id) const {
  return hash_words({id.peer, id.lamport});
}
size_t std::hash<sevo::IdFull>::operator()(const sevo::IdFull& id) const {
  return hash_words({id.peer, id.lamport, static_cast<uint32_t>(id.counter)});
}
size_t std::hash<sevo::TreeID>::operator()(const sevo::TreeID& id) const {
  return hash_words({id.peer, static_cast<uint32_t>(id.counter)});
}
