#pragma once
// SHA-256, plain and with a domain tag. A tagged digest hashes the ASCII tag,
// one zero byte, then each field as its byte length (unsigned 64-bit
// big-endian) followed by its bytes, so that no two field lists collide.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

#include "support/bytes.h"

namespace support {

using Digest32 = std::array<uint8_t, 32>;

Digest32 sha256(ByteView data);
// The digest as 64 lowercase hexadecimal digits.
std::string sha256_hex(ByteView data);

// Incremental plain hasher, for data streamed in pieces.
class Sha256 {
 public:
  Sha256();
  Sha256& update(ByteView bytes);
  Sha256& update(std::string_view text) { return update(as_bytes(text)); }
  Digest32 finish();

 private:
  crypto_hash_sha256_state state_;
};

// Incremental tagged hasher.
class TaggedSha256 {
 public:
  explicit TaggedSha256(std::string_view tag);
  // Appends one length-prefixed field.
  TaggedSha256& field(ByteView bytes);
  TaggedSha256& field(std::string_view text) { return field(as_bytes(text)); }
  // Appends raw bytes with no length prefix (for formats that frame themselves).
  TaggedSha256& raw(ByteView bytes);
  Digest32 finish();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace support
