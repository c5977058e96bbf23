#include "sevo/common/fractional_index.h"

#include "support/encoding.h"

namespace sevo {
namespace {

constexpr uint8_t kTerminator = 0x80;
using support::Bytes;
using support::ByteView;

Bytes prefix(ByteView b, size_t n, size_t extra) {
  Bytes out;
  out.reserve(n + extra);
  out.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

// Bytes that sort below `b`; none when every byte is 0 (or there are none).
std::optional<Bytes> bytes_before(ByteView b) {
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] > kTerminator) return prefix(b, i, 1);
    if (b[i] == 0) continue;
    Bytes out = prefix(b, i + 1, 1);
    out[i] -= 1;
    return out;
  }
  return std::nullopt;
}

// Bytes that sort above `b`; none when every byte is 0xFF (or there are none).
std::optional<Bytes> bytes_after(ByteView b) {
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] < kTerminator) return prefix(b, i, 1);
    if (b[i] == 0xFF) continue;
    Bytes out = prefix(b, i + 1, 1);
    out[i] += 1;
    return out;
  }
  return std::nullopt;
}

std::optional<Bytes> concat(ByteView head, size_t n, const std::optional<Bytes>& tail,
                            size_t extra) {
  if (!tail) return std::nullopt;
  Bytes out = prefix(head, n, tail->size() + extra);
  out.insert(out.end(), tail->begin(), tail->end());
  return out;
}

// Bytes strictly between left and right, or none.
std::optional<Bytes> bytes_between(ByteView left, ByteView right, size_t extra) {
  size_t m = std::min(left.size(), right.size());
  if (m == 0) return std::nullopt;
  for (size_t i = 0; i + 1 < m; ++i) {
    int l = left[i], r = right[i], d = r - l;
    if (d >= 2) {
      Bytes out = prefix(left, i, 1 + extra);
      out.push_back(static_cast<uint8_t>(l + d / 2));
      return out;
    }
    if (d == 1) return concat(left, i + 1, bytes_after(left.subspan(i + 1)), extra);
    if (d < 0) return std::nullopt;
  }
  if (left.size() == right.size()) return std::nullopt;
  if (left.size() > right.size()) {
    if (left[m - 1] >= kTerminator) return std::nullopt;
    return concat(left, m, bytes_after(left.subspan(m)), extra);
  }
  if (right[m - 1] < kTerminator) return std::nullopt;
  return concat(right, m, bytes_before(right.subspan(m)), extra);
}

std::optional<FractionalIndex> terminated(std::optional<Bytes> b) {
  if (!b) return std::nullopt;
  b->push_back(kTerminator);
  return FractionalIndex::from_bytes(std::move(*b));
}

bool generate(const std::optional<FractionalIndex>& lower,
              const std::optional<FractionalIndex>& upper, size_t k,
              std::vector<FractionalIndex>& out) {
  if (k == 0) return true;
  auto mid = FractionalIndex::make(lower, upper);
  if (!mid) return false;
  if (k == 1) {
    out.push_back(*mid);
    return true;
  }
  if (!generate(lower, mid, k / 2, out)) return false;
  out.push_back(*mid);
  size_t rest = k - k / 2 - 1;
  return rest == 0 || generate(mid, upper, rest, out);
}

}  // namespace

FractionalIndex::FractionalIndex() {
  static const auto kDefault = std::make_shared<const Bytes>(Bytes{kTerminator});
  bytes_ = kDefault;
}

FractionalIndex FractionalIndex::from_bytes(Bytes bytes) {
  return FractionalIndex(std::make_shared<const Bytes>(std::move(bytes)));
}

std::optional<FractionalIndex> FractionalIndex::make(const std::optional<FractionalIndex>& lower,
                                                     const std::optional<FractionalIndex>& upper) {
  if (lower && upper) return lower->new_between(*upper);
  if (lower) return lower->new_after();
  if (upper) return upper->new_before();
  return FractionalIndex();
}

std::optional<FractionalIndex> FractionalIndex::new_before() const {
  return terminated(bytes_before(bytes()));
}

std::optional<FractionalIndex> FractionalIndex::new_after() const {
  return terminated(bytes_after(bytes()));
}

std::optional<FractionalIndex> FractionalIndex::new_between(const FractionalIndex& upper) const {
  auto key = terminated(bytes_between(bytes(), upper.bytes(), 1));
  // Keys that did not come from generation (their last byte is not the
  // terminator) can steer the walk outside the bounds; such a key fits nowhere.
  if (key && !(*this < *key && *key < upper)) return std::nullopt;
  return key;
}

std::optional<std::vector<FractionalIndex>> FractionalIndex::generate_n_evenly(
    const std::optional<FractionalIndex>& lower, const std::optional<FractionalIndex>& upper,
    size_t n) {
  std::vector<FractionalIndex> out;
  if (n == 0) return out;
  if (lower && upper && *lower >= *upper) return std::nullopt;
  out.reserve(n);
  if (!generate(lower, upper, n, out)) return std::nullopt;
  return out;
}

std::string FractionalIndex::to_string() const { return bytes_to_hex(bytes()); }

std::string bytes_to_hex(support::ByteView bytes) { return support::to_hex_upper(bytes); }

}  // namespace sevo
