#include "morva/app/model/identifiers/parity_identifiers.h"

#include <unicode/uchar.h>

#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

bool allowed(UChar32 c) {
  if (c == '-' || c == '_' || c == '.') return true;
  const int8_t type = u_charType(c);
  // Letters, marks and decimal digits (the platform's alphanumeric set).
  return u_isalpha(c) || type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK ||
         type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string parityIdentifierComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Bytes that are not UTF-8 arrive as U+FFFD, which is no letter either.
  const CodePoints cp = leading_code_points(text, text.size());
  for (size_t k = 0; k < cp.chars.size(); ++k) {
    if (allowed(static_cast<UChar32>(cp.chars[k]))) {
      out.append(text.substr(cp.starts[k], cp.starts[k + 1] - cp.starts[k]));
    } else {
      out += '_';
    }
  }
  return out;
}

std::string parityBlockControlIdentifier(std::string_view owner, std::string_view control) {
  return "morva.parity.block-control." + parityIdentifierComponent(owner) + "." + parityIdentifierComponent(control);
}

std::string parityFormatOptionIdentifier(std::string_view menu, std::string_view option) {
  return "morva.parity.format." + parityIdentifierComponent(menu) + ".option." + parityIdentifierComponent(option);
}

std::string parityContextMenuIdentifier(std::string_view scope, std::string_view entry, uint64_t index) {
  return "morva.parity.context-menu." + parityIdentifierComponent(scope) + "." + parityIdentifierComponent(entry) +
         "." + std::to_string(index);
}

}  // namespace morva::app::model
