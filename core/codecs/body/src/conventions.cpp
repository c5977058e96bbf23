#include "morva/codecs/body/conventions.h"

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
    std::string_view echoed = text.substr(open, close - open);
    const size_t n = utf8_prefix(echoed, kTraceEchoPrefix);
    // Never cut an escape in two.
    size_t cut = n;
    for (size_t i = 0; i < n; ++i) {
      if (echoed[i] == '\\') {
        if (i + 1 >= n) {
          cut = i;
          break;
        }
        ++i;
      }
    }
    out.append(echoed.substr(0, cut));
    if (cut < echoed.size()) out += "...";
    pos = close;
  }
  out.append(text.substr(pos));
  return out;
}

std::string trace_text(const json::Error& e) { return trace_text(e.text()); }

}  // namespace morva::codecs::body
