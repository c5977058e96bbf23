#pragma once
// Unicode helpers for block texts: code point walks, UTF-16 lengths and
// White_Space trimming. Texts are UTF-8; an ill-formed sequence counts as one
// U+FFFD so that a walk always advances.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva::crdt {

inline constexpr char32_t kObjectReplacement = 0xFFFC;
inline constexpr std::string_view kObjectReplacementUtf8 = "\xEF\xBF\xBC";
inline constexpr uint32_t kMaxUtf16 = 0xFFFFFFFFu;

// Decodes the code point at byte `i` and advances `i` past it.
char32_t next_code_point(std::string_view text, size_t& i);
// Appends the UTF-8 form of `cp`.
void append_utf8(std::string& out, char32_t cp);
// UTF-16 units of one code point (2 above U+FFFF).
inline uint32_t utf16_units(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }
// UTF-16 length of a text, saturating at 2^32 - 1.
uint32_t utf16_length(std::string_view text);
// a + b, saturating at 2^32 - 1.
inline uint32_t saturating_add(uint32_t a, uint32_t b) {
  uint64_t s = uint64_t{a} + b;
  return s > kMaxUtf16 ? kMaxUtf16 : static_cast<uint32_t>(s);
}
// The Unicode White_Space property.
bool is_white_space(char32_t cp);
// `text` without leading White_Space characters.
std::string_view trim_white_space_front(std::string_view text);
// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);
// Splits at every occurrence of `sep`, keeping empty pieces.
std::vector<std::string_view> split_all(std::string_view text, std::string_view sep);

}  // namespace morva::crdt
