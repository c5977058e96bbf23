#include "sevo/containers/chacha12.h"

namespace sevo {
namespace {

constexpr uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void quarter(std::array<uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = rotl(x[b] ^ x[c], 7);
}

}  // namespace

std::array<uint32_t, 16> chacha_block(const std::array<uint32_t, 16>& in, int rounds) {
  std::array<uint32_t, 16> x = in;
  for (int round = 0; round < rounds; round += 2) {
    quarter(x, 0, 4, 8, 12);
    quarter(x, 1, 5, 9, 13);
    quarter(x, 2, 6, 10, 14);
    quarter(x, 3, 7, 11, 15);
    quarter(x, 0, 5, 10, 15);
    quarter(x, 1, 6, 11, 12);
    quarter(x, 2, 7, 8, 13);
    quarter(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) x[i] += in[i];
  return x;
}

ChaCha12Rng ChaCha12Rng::seed_from_u64(uint64_t seed) {
  constexpr uint64_t kMul = 6364136223846793005ULL;
  constexpr uint64_t kInc = 11634580027462260723ULL;
  std::array<uint8_t, 32> key{};
  uint64_t state = seed;
  for (int w = 0; w < 8; ++w) {
    state = state * kMul + kInc;
    uint32_t xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    uint32_t rot = static_cast<uint32_t>(state >> 59);
    uint32_t word = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
    for (int b = 0; b < 4; ++b) key[w * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return ChaCha12Rng(key);
}

ChaCha12Rng::ChaCha12Rng(const std::array<uint8_t, 32>& key) {
  for (int i = 0; i < 8; ++i) {
    key_[i] = static_cast<uint32_t>(key[4 * i]) | static_cast<uint32_t>(key[4 * i + 1]) << 8 |
              static_cast<uint32_t>(key[4 * i + 2]) << 16 | static_cast<uint32_t>(key[4 * i + 3]) << 24;
  }
}

void ChaCha12Rng::refill() {
  std::array<uint32_t, 16> in{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; ++i) in[4 + i] = key_[i];
  in[12] = static_cast<uint32_t>(block_);
  in[13] = static_cast<uint32_t>(block_ >> 32);
  in[14] = 0;  // stream id
  in[15] = 0;
  buf_ = chacha_block(in, 12);
  ++block_;
  used_ = 0;
}

uint32_t ChaCha12Rng::next_u32() {
  if (used_ == 16) refill();
  return buf_[used_++];
}

uint64_t ChaCha12Rng::next_u64() {
  uint64_t lo = next_u32();
  uint64_t hi = next_u32();
  return lo | (hi << 32);
}

}  // namespace sevo
