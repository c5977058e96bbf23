#include "morva/codecs/body/conventions.h"

#include <algorithm>

namespace morva::codecs::body {

namespace {

// Length of the longest prefix of `s` of at most `max` bytes that ends on a
// UTF-8 character boundary.
size_t utf8_prefix(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

void append_cut(std::string& out, std::string_view echoed) {
  const size_t n = utf8_prefix(echoed, kTraceEchoPrefix);
  out.append(echoed.substr(0, n));
  if (n < echoed.size()) out += "...";
}

// Length of the token at the start of `s`: an escape ("\\n", "\\u{85}") or
// one UTF-8 character.
size_t token_length(std::string_view s) {
  if (s[0] == '\\') {
    if (s.size() > 2 && s[1] == 'u' && s[2] == '{') {
      const size_t close = s.find('}');
      return close == std::string_view::npos ? s.size() : close + 1;
    }
    return std::min<size_t>(2, s.size());
  }
  size_t n = 1;
  while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Like append_cut for a found string as error texts show it: whole escapes
// and whole characters only.
void append_escaped_cut(std::string& out, std::string_view echoed) {
  size_t n = 0;
  while (n < echoed.size()) {
    const size_t t = token_length(echoed.substr(n));
    if (n + t > kTraceEchoPrefix) break;
    n += t;
  }
  out.append(echoed.substr(0, n));
  if (n < echoed.size()) out += "...";
}

// End of a found string that starts right after its opening quote: the
// first quote not escaped by a backslash.
size_t quoted_end(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string trace_text(std::string_view text) {
  // The echoed names of unknown keys and variants: the name runs to the last
  // "`, expected " (the list after it never holds that sequence).
  for (std::string_view lead : {std::string_view("unknown field `"), std::string_view("unknown variant `")}) {
    if (text.substr(0, lead.size()) == lead) {
      const size_t end = text.rfind("`, expected ");
      if (end != std::string_view::npos && end >= lead.size()) {
        std::string out(lead);
        append_cut(out, text.substr(lead.size(), end - lead.size()));
        out += trace_text(text.substr(end));
        return out;
      }
    }
  }
  // Found strings: `string "..."` in invalid-type and invalid-value errors.
  std::string out;
  size_t pos = 0;
  constexpr std::string_view kFound = "string \"";
  for (;;) {
    const size_t at = text.find(kFound, pos);
    if (at == std::string_view::npos) break;
    const size_t open = at + kFound.size();
    const size_t close = quoted_end(text, open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    append_escaped_cut(out, text.substr(open, close - open));
    pos = close;
  }
  out.append(text.substr(pos));
  return out;
}

std::string trace_text(const json::Error& e) { return trace_text(e.text()); }

}  // namespace morva::codecs::body
