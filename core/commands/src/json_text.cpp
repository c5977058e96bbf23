#include "json_text.h"

namespace morva::commands::json_text {

using error::Error;

error::Result<nlohmann::json> parse(std::string_view text) {
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return support::fail(Error::serialization(e.what()));
  }
}

error::Result<std::string> dump_compact(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return support::fail(Error::serialization(e.what()));
  }
}

}  // namespace morva::commands::json_text
