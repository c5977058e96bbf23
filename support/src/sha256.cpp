#include "support/sha256.h"

#include "support/encoding.h"
#include "support/sodium_init.h"

namespace support {

Digest32 sha256(ByteView data) {
  ensure_sodium();
  Digest32 out;
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

std::string sha256_hex(ByteView data) {
  Digest32 d = sha256(data);
  return to_hex(ByteView(d.data(), d.size()));
}

TaggedSha256::TaggedSha256(std::string_view tag) {
  ensure_sodium();
  crypto_hash_sha256_init(&state_);
  raw(as_bytes(tag));
  const uint8_t zero = 0;
  raw(ByteView(&zero, 1));
}

TaggedSha256& TaggedSha256::field(ByteView bytes) {
  Bytes len;
  put_be<uint64_t>(len, bytes.size());
  raw(len);
  return raw(bytes);
}

TaggedSha256& TaggedSha256::raw(ByteView bytes) {
  crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
  return *this;
}

Sha256::Sha256() {
  ensure_sodium();
  crypto_hash_sha256_init(&state_);
}

Sha256& Sha256::update(ByteView bytes) {
  crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
  return *this;
}

Digest32 Sha256::finish() {
  Digest32 out;
  crypto_hash_sha256_final(&state_, out.data());
  return out;
}

Digest32 TaggedSha256::finish() {
  Digest32 out;
  crypto_hash_sha256_final(&state_, out.data());
  return out;
}

}  // namespace support
