#pragma once
// Fractional index keys with random bytes appended, so that two peers that
// insert a tree child at the same place at the same time almost never make
// the same key. A jittered key is the plain key, the byte 0x80, then
// `jitter` bytes, each the low byte of the generator's next 32-bit output.
#include <cstdint>
#include <optional>
#include <vector>

#include "sevo/common/fractional_index.h"

namespace sevo {

// `next` yields the generator's next 32-bit output.
template <class Rng>
FractionalIndex append_jitter(support::Bytes plain, Rng&& next, uint8_t jitter) {
  plain.push_back(0x80);
  for (uint8_t i = 0; i < jitter; ++i) plain.push_back(static_cast<uint8_t>(next() & 0xFF));
  return FractionalIndex::from_bytes(std::move(plain));
}

// A jittered key between the bounds; none (with nothing drawn) when no
// plain key fits between them. Without bounds the plain key is empty.
template <class Rng>
std::optional<FractionalIndex> new_with_jitter(const std::optional<FractionalIndex>& lower,
                                               const std::optional<FractionalIndex>& upper, Rng&& next,
                                               uint8_t jitter) {
  std::optional<FractionalIndex> plain;
  if (lower && upper) {
    plain = lower->new_between(*upper);
  } else if (lower) {
    plain = lower->new_after();
  } else if (upper) {
    plain = upper->new_before();
  } else {
    return append_jitter(support::Bytes{}, next, jitter);
  }
  if (!plain) return std::nullopt;
  return append_jitter(plain->bytes(), next, jitter);
}

// Appends n jittered keys between the bounds to `out` in ascending order:
// the middle key first, then each half the same way. Stops (false) where no
// key fits between two bounds; the keys appended so far stay.
template <class Rng>
bool generate_n_evenly_with_jitter(const std::optional<FractionalIndex>& lower,
                                   const std::optional<FractionalIndex>& upper, size_t n,
                                   std::vector<FractionalIndex>& out, Rng&& next, uint8_t jitter) {
  if (n == 0) return true;
  std::optional<FractionalIndex> mid = new_with_jitter(lower, upper, next, jitter);
  if (!mid) return false;
  size_t left = n / 2;
  if (n > 1 && !generate_n_evenly_with_jitter(lower, mid, left, out, next, jitter)) return false;
  out.push_back(*mid);
  if (n > 1) return generate_n_evenly_with_jitter(mid, upper, n - left - 1, out, next, jitter);
  return true;
}

}  // namespace sevo
