#pragma once
// Byte-buffer vocabulary shared by every encoder and decoder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_chars(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
inline Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes `v` as a big-endian integer of sizeof(T) bytes.
template <class T>
void put_be(Bytes& out, T v) {
  for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) {
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  }
}

// Reads a big-endian integer of sizeof(T) bytes. Requires: p has sizeof(T) bytes.
template <class T>
T get_be(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = (v << 8) | p[i];
  return static_cast<T>(v);
}

// Writes `v` as a little-endian integer of sizeof(T) bytes.
template <class T>
void put_le(Bytes& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  }
}

// Reads a little-endian integer of sizeof(T) bytes. Requires: p has sizeof(T) bytes.
template <class T>
T get_le(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = sizeof(T); i > 0; --i) v = (v << 8) | p[i - 1];
  return static_cast<T>(v);
}

// Overwrites a buffer that held plaintext or key material before it is released.
void secure_zero(void* data, size_t size);
inline void secure_zero(Bytes& b) { secure_zero(b.data(), b.size()); }
inline void secure_zero(std::string& s) { secure_zero(s.data(), s.size()); }

// Wipes a string or byte buffer that holds a secret when the scope that
// uses it ends, whichever way it ends.
template <class T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& value) : value_(value) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { secure_zero(value_); }

 private:
  T& value_;
};

}  // namespace support
