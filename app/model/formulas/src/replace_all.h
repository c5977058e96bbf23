#pragma once
// Literal, case-sensitive replacement of every occurrence, left to right
// without overlap; an empty pattern leaves the text as it is.
#include <string>
#include <string_view>

namespace morva::app::model {

inline std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
  if (what.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from)).append(with);
    from = at + what.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace morva::app::model
