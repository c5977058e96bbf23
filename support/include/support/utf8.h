#pragma once
// UTF-8: the one validator of the program (engine, JSON toolkit, store,
// call interface), and Unicode white-space trimming.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.h"

namespace support {

// Where well-formed UTF-8 stops: the sequence starting at `index` is not
// valid. `length` is the length of the longest valid start of a sequence
// there (1 to 3 bytes); `incomplete` is set when the input ends inside a
// sequence that was valid so far.
struct Utf8Fault {
  size_t index = 0;
  size_t length = 1;
  bool incomplete = false;
};

// The first fault of `text`, nothing when it is well-formed UTF-8 (no
// overlong forms, no surrogates, nothing above U+10FFFF).
std::optional<Utf8Fault> first_utf8_fault(std::string_view text);
inline std::optional<Utf8Fault> first_utf8_fault(ByteView bytes) {
  return first_utf8_fault(as_chars(bytes));
}

inline bool is_utf8(std::string_view text) { return !first_utf8_fault(text); }
inline bool is_utf8(ByteView bytes) { return is_utf8(as_chars(bytes)); }

// `text` with every byte that starts no well-formed sequence replaced by
// U+FFFD, so that writers of text that was never checked still produce
// output every reader accepts.
inline std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (auto fault = first_utf8_fault(text)) {
    out.append(text.substr(0, fault->index));
    out += "\xEF\xBF\xBD";
    text.remove_prefix(fault->index + 1);
  }
  out.append(text);
  return out;
}

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF).
inline void push_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text without leading and trailing Unicode white space (the characters
// with the White_Space property).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace support
