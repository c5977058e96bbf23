#include "morva/app/bindings/hashing.h"

#include <random>

#include "morva/app/bindings/secret_text.h"

namespace morva::app::bindings {

namespace {

uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

uint64_t hash_seed() {
  static const uint64_t seed = [] {
    std::random_device rd;
    return (uint64_t{rd()} << 32) ^ rd();
  }();
  return seed;
}

void Hasher::add_word(uint64_t v) { state_ = mix(state_ ^ mix(v + 0x9E3779B97F4A7C15ULL)); }

void Hasher::add(std::string_view s) {
  add_word(s.size());
  uint64_t word = 0;
  size_t n = 0;
  for (unsigned char c : s) {
    word = (word << 8) | c;
    if (++n == 8) {
      add_word(word);
      word = 0;
      n = 0;
    }
  }
  if (n != 0) add_word(word);
}

void Hasher::add(const SecretText& s) { add(s.view()); }

void Hasher::add(const std::vector<uint8_t>& b) {
  add(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

size_t Hasher::value() const { return static_cast<size_t>(mix(state_)); }

}  // namespace morva::app::bindings
