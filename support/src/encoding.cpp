#include "support/encoding.h"

#include <sodium.h>

#include "support/sodium_init.h"

namespace support {

namespace {
std::string hex_with(ByteView bytes, const char* digits) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}
}  // namespace

std::string to_hex(ByteView bytes) { return hex_with(bytes, "0123456789abcdef"); }
std::string to_hex_upper(ByteView bytes) { return hex_with(bytes, "0123456789ABCDEF"); }

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int sodium_variant(Base64Alphabet a) {
  switch (a) {
    case Base64Alphabet::kStandard:
      return sodium_base64_VARIANT_ORIGINAL;
    case Base64Alphabet::kStandardNoPad:
      return sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    case Base64Alphabet::kUrl:
      return sodium_base64_VARIANT_URLSAFE;
    case Base64Alphabet::kUrlNoPad:
      return sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  }
  return sodium_base64_VARIANT_ORIGINAL;
}
}  // namespace

std::optional<Bytes> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string base64_encode(ByteView bytes, Base64Alphabet alphabet) {
  ensure_sodium();
  const int variant = sodium_variant(alphabet);
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

std::optional<Bytes> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  ensure_sodium();
  const int variant = sodium_variant(alphabet);
  Bytes out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        variant) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  if (base64_encode(out, alphabet) != text) return std::nullopt;
  return out;
}

}  // namespace support
