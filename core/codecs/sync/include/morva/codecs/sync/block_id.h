#pragma once
// The text form of block identifiers taken from handles and anchor tokens.
#include <string>
#include <string_view>

#include "support/result.h"

namespace morva::codecs {

// A block id text that is none of the accepted UUID forms; keeps the text
// unchanged.
struct InvalidBlockUuid {
  std::string text;
  // "invalid block UUID `<text>`".
  std::string display() const;
  friend bool operator==(const InvalidBlockUuid&, const InvalidBlockUuid&) = default;
};

// Reads a block id in the simple (32 digits), hyphenated (36), braced (38)
// or URN (45, lower-case "urn:uuid:") form, digits of either case, and
// returns its canonical text: 36 lower-case characters with hyphens. The
// byte length alone picks the form; nothing is trimmed; version and variant
// bits are not looked at.
support::Result<std::string, InvalidBlockUuid> parse_block_id(std::string_view text);

}  // namespace morva::codecs
