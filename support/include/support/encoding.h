#pragma once
// Text forms of bytes: lower-case hex, and canonical Base64 / base64url.
// Decoders are strict: a text that does not re-encode to itself (stray
// padding, non-zero trailing bits, white space) is rejected.
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.h"

namespace support {

std::string to_hex(ByteView bytes);
// Upper-case digits, for the few formats that fix that case.
std::string to_hex_upper(ByteView bytes);
// Accepts upper- and lower-case digits; nullopt on an odd length or a non-digit.
std::optional<Bytes> from_hex(std::string_view text);

enum class Base64Alphabet {
  kStandard,         // RFC 4648 section 4, with "=" padding
  kStandardNoPad,    // section 4, without padding
  kUrl,              // section 5, with "=" padding
  kUrlNoPad,         // section 5, without padding
};

std::string base64_encode(ByteView bytes, Base64Alphabet alphabet = Base64Alphabet::kStandard);
// Canonical decode: nullopt unless re-encoding the result gives `text` back.
std::optional<Bytes> base64_decode(std::string_view text,
                                   Base64Alphabet alphabet = Base64Alphabet::kStandard);

}  // namespace support
