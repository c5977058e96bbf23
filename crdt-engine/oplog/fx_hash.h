#pragma once
// The word hash the engine's hash tables use: one multiply per word. Keys
// here are peers and ids, which are already well spread, so a cryptographic
// or seeded hash would only cost time.
#include <cstddef>
#include <cstdint>

namespace sevo {

inline constexpr uint64_t kFxSeed = 0x517cc1b727220a95ULL;

inline uint64_t fx_add(uint64_t h, uint64_t word) {
  return (((h << 5) | (h >> 59)) ^ word) * kFxSeed;
}

struct FxHash {
  size_t operator()(uint64_t v) const noexcept { return static_cast<size_t>(fx_add(0, v)); }
};

}  // namespace sevo
