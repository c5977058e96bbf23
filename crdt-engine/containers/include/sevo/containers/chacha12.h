#pragma once
// The pseudo-random generator behind the jitter of generated tree positions:
// the ChaCha stream cipher with 12 rounds used as a generator (64-bit block
// counter and 64-bit stream id, both starting at zero), seeded from a 64-bit
// number whose PCG32 expansion gives the 32-byte key. Two replicas seeded
// alike produce the same words, so a forked state continues its copy's
// stream exactly.
#include <array>
#include <cstdint>

namespace sevo {

// The ChaCha block function: `rounds` rounds (an even number) over the
// 16-word input, added to the input.
std::array<uint32_t, 16> chacha_block(const std::array<uint32_t, 16>& in, int rounds);

class ChaCha12Rng {
 public:
  // The key from eight PCG32 steps over `seed` (each advances, then
  // outputs), stored little-endian one word after another.
  static ChaCha12Rng seed_from_u64(uint64_t seed);
  explicit ChaCha12Rng(const std::array<uint8_t, 32>& key);

  // The next 32-bit word of the key stream.
  uint32_t next_u32();
  uint64_t next_u64();

  friend bool operator==(const ChaCha12Rng&, const ChaCha12Rng&) = default;

 private:
  void refill();

  std::array<uint32_t, 8> key_{};
  uint64_t block_ = 0;   // the next block to generate
  std::array<uint32_t, 16> buf_{};
  uint32_t used_ = 16;   // words of buf_ already handed out
};

}  // namespace sevo
