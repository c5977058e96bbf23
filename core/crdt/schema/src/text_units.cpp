#include "morva/crdt/text_units.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace morva::crdt {

char32_t next_code_point(std::string_view text, size_t& i) {
  UChar32 c = 0;
  int32_t pos = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + i);
  int32_t len = static_cast<int32_t>(std::min<size_t>(text.size() - i, 4));
  U8_NEXT(s, pos, len, c);
  i += static_cast<size_t>(pos);
  return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t cp) {
  uint8_t buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, static_cast<UChar32>(cp), error);
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

uint32_t utf16_length(std::string_view text) {
  uint64_t n = 0;
  for (size_t i = 0; i < text.size();) {
    n += utf16_units(next_code_point(text, i));
  }
  return n > kMaxUtf16 ? kMaxUtf16 : static_cast<uint32_t>(n);
}

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::string_view trim_white_space_front(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  return text.substr(begin);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_white_space_front(text);
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    if (!is_white_space(next_code_point(text, i))) end = i;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> split_all(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
}

}  // namespace morva::crdt
