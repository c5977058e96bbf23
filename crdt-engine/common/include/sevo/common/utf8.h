#pragma once
// UTF-8 validity, for readers of names and strings from outside.
#include <string>
#include <string_view>

namespace sevo {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with each maximal ill-formed subsequence replaced by U+FFFD, for
// writers that must emit valid UTF-8 whatever a string holds.
std::string to_valid_utf8_lossy(std::string_view text);

}  // namespace sevo
