#include "morva/codecs/sync/block_id.h"

#include <algorithm>
#include <optional>

#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::codecs {

std::string InvalidBlockUuid::display() const { return "invalid block UUID `" + text + "`"; }

support::Result<std::string, InvalidBlockUuid> parse_block_id(std::string_view text) {
  std::optional<support::Uuid> id;
  switch (text.size()) {
    case 32:
      if (auto raw = support::from_hex(text)) {
        support::Uuid u;
        std::copy(raw->begin(), raw->end(), u.bytes.begin());
        id = u;
      }
      break;
    case 36: id = support::Uuid::parse(text); break;
    case 38:
      if (text.front() == '{' && text.back() == '}') id = support::Uuid::parse(text.substr(1, 36));
      break;
    case 45:
      if (text.substr(0, 9) == "urn:uuid:") id = support::Uuid::parse(text.substr(9));
      break;
    default: break;
  }
  if (!id) return support::fail(InvalidBlockUuid{std::string(text)});
  return id->to_string();
}

}  // namespace morva::codecs
