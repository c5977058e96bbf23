#pragma once
// The engine's word hash: fast, non-cryptographic, deterministic across runs.
// Hash tables of the engine use it; no result may depend on their order.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sevo {

class FxHasher {
 public:
  void write_u64(uint64_t word) { hash_ = (std::rotl(hash_, 5) ^ word) * kSeed; }
  void write_u8(uint8_t b) { write_u64(b); }
  // Feeds bytes in 8-byte words, then the tail; the length is not mixed in.
  void write_bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      write_u64(w);
      p += 8;
      size -= 8;
    }
    if (size >= 4) {
      uint32_t w;
      std::memcpy(&w, p, 4);
      write_u64(w);
      p += 4;
      size -= 4;
    }
    for (; size > 0; --size) write_u64(*p++);
  }
  uint64_t finish() const { return hash_; }

 private:
  static constexpr uint64_t kSeed = 0x51'7c'c1'b7'27'22'0a'95ULL;
  uint64_t hash_ = 0;
};

// Transparent string hash for the engine's string-keyed tables.
struct FxStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    FxHasher h;
    h.write_bytes(s.data(), s.size());
    h.write_u8(0xff);
    return static_cast<size_t>(h.finish());
  }
};

}  // namespace sevo
