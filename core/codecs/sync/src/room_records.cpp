#include "morva/codecs/sync/room_records.h"

#include <charconv>

namespace morva::codecs {

using support::fail;

namespace {

std::optional<uint64_t> parse_peer(std::string_view key) {
  if (key.empty() || (key.size() > 1 && key[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return v;
}

}  // namespace

json::Status PeerCountersCodec::read(json::Source& s, PeerCounters& out) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != json::Kind::kObject) return fail(s.invalid_type_here("a map"));
  if (auto st = s.begin_object(); !st) return st;
  for (;;) {
    auto key = s.next_key();
    if (!key) return fail(key.error());
    if (!*key) return {};
    auto peer = parse_peer(**key);
    if (!peer) return fail(s.fail_in_container(json::invalid_value(json::found_string(**key), "u64"), '}'));
    if (auto st = s.colon(); !st) return st;
    int32_t counter = 0;
    if (auto st = json::Codec<int32_t>::read(s, counter); !st) return fail(s.fail_in_container(st.error(), '}'));
    out.insert_or_assign(*peer, counter);
  }
}

void PeerCountersCodec::write(json::Writer& w, const PeerCounters& v) {
  w.begin_object();
  for (const auto& [peer, counter] : v) {
    w.key(std::to_string(peer));
    w.i64(counter);
  }
  w.end_object();
}

}  // namespace morva::codecs
