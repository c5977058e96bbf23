#include "sevo/kv_store/map_kv_store.h"

#include "sevo/kv_store/sstable.h"
#include "support/encoding.h"
#include "support/varint.h"

namespace sevo {
namespace {

using Map = std::map<SharedBytes, SharedBytes, BytesLess>;

class MapScan final : public KvScan {
 public:
  MapScan(Map::const_iterator lo, Map::const_iterator hi) : lo_(lo), hi_(hi) {}
  std::optional<KvEntry> next() override {
    if (lo_ == hi_) return std::nullopt;
    return *lo_++;
  }
  std::optional<KvEntry> next_back() override {
    if (lo_ == hi_) return std::nullopt;
    return *--hi_;
  }

 private:
  Map::const_iterator lo_, hi_;
};

std::string read_error_text(support::ReadError e) {
  return e == support::ReadError::kUnexpectedEnd ? "failed to fill whole buffer"
                                                 : "The number being read is larger than can be represented";
}

}  // namespace

std::string MapKvStore::debug_string() const {
  std::string s = "{";
  bool first = true;
  for (const auto& [k, v] : map_) {
    s += (first ? "" : ", ") + support::to_hex(k) + ": " + support::to_hex(v);
    first = false;
  }
  return s + "}";
}

std::optional<SharedBytes> MapKvStore::get(ByteView key) {
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void MapKvStore::set(ByteView key, SharedBytes value) {
  map_.insert_or_assign(SharedBytes::copy_of(key), std::move(value));
}

bool MapKvStore::compare_and_swap(ByteView key, const std::optional<SharedBytes>& expected, SharedBytes value) {
  auto current = get(key);
  bool match = current.has_value() == expected.has_value() && (!current || *current == *expected);
  if (match) set(key, std::move(value));
  return match;
}

std::optional<SharedBytes> MapKvStore::remove(ByteView key) {
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  SharedBytes old = it->second;
  map_.erase(it);
  return old;
}

std::unique_ptr<KvScan> MapKvStore::scan(const Bound& start, const Bound& end) {
  auto [lo, hi] = map_range(map_, start, end);
  return std::make_unique<MapScan>(lo, hi);
}

size_t MapKvStore::size() {
  size_t n = 0;
  for (const auto& [k, v] : map_) n += k.size() + v.size();
  return n;
}

SharedBytes MapKvStore::export_all() {
  Bytes out;
  const SharedBytes* prev = nullptr;
  for (const auto& [k, v] : map_) {
    if (!prev) {
      support::write_uleb(out, k.size());
      out.insert(out.end(), k.view().begin(), k.view().end());
    } else {
      size_t p = stored_prefix_len(*prev, k);
      out.push_back(static_cast<uint8_t>(p));
      support::write_uleb(out, k.size() - p);
      out.insert(out.end(), k.view().begin() + static_cast<ptrdiff_t>(p), k.view().end());
    }
    support::write_uleb(out, v.size());
    out.insert(out.end(), v.view().begin(), v.view().end());
    prev = &k;
  }
  return SharedBytes(std::move(out));
}

support::Result<void, SevoError> MapKvStore::import_all(SharedBytes bytes) {
  support::ByteReader r(bytes);
  Bytes prev;
  bool first = true;
  auto take_bytes = [&](ByteView& out) -> support::Result<void, SevoError> {
    auto n = r.uleb();
    if (!n) return support::fail(SevoError::decode_error(read_error_text(n.error())));
    if (*n > r.remaining()) return support::fail(SevoError::decode_error("failed to fill whole buffer"));
    out = *r.take(static_cast<size_t>(*n));
    return {};
  };
  while (!r.at_end()) {
    Bytes key;
    ByteView part;
    if (first) {
      if (auto e = take_bytes(part); !e) return e;
      key.assign(part.begin(), part.end());
    } else {
      auto p = r.u8();
      if (!p) return support::fail(SevoError::decode_error(read_error_text(p.error())));
      if (*p > prev.size()) return support::fail(SevoError::decode_error("shared prefix longer than the previous key"));
      if (auto e = take_bytes(part); !e) return e;
      key.assign(prev.begin(), prev.begin() + *p);
      key.insert(key.end(), part.begin(), part.end());
    }
    if (auto e = take_bytes(part); !e) return e;
    map_.insert_or_assign(SharedBytes::copy_of(ByteView(key)), bytes.slice(r.position() - part.size(), r.position()));
    prev = std::move(key);
    first = false;
  }
  return {};
}

SharedKvStore MapKvStore::clone_store() {
  auto copy = std::make_unique<MapKvStore>();
  copy->map_ = map_;
  return make_shared_store(std::move(copy));
}

}  // namespace sevo
