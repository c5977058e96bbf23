#include "morva/storage/json_record.h"

#include <vector>

namespace morva::json_record {

using error::Error;
using Json = nlohmann::json;

error::Result<Json> parse_record(std::string_view text) {
  bool duplicate = false;
  std::vector<std::vector<std::string>> seen;  // keys per open object
  auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      seen.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!seen.empty()) seen.pop_back();
    } else if (event == Json::parse_event_t::key && depth == 1 && !seen.empty()) {
      const auto& k = parsed.get_ref<const std::string&>();
      for (const auto& s : seen.back()) duplicate |= s == k;
      seen.back().push_back(k);
    }
    return true;
  };
  Json j = Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (j.is_discarded()) return support::fail(Error::serialization("invalid JSON document"));
  if (duplicate) return support::fail(Error::serialization("duplicate field in record"));
  return j;
}

error::Result<std::string> required_string(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) {
    return support::fail(Error::serialization(std::string("missing field `") + name + "`"));
  }
  if (!it->is_string()) {
    return support::fail(
        Error::serialization(std::string("invalid type: expected a string for `") + name + "`"));
  }
  return it->get<std::string>();
}

error::Result<std::optional<std::string>> optional_string(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return support::fail(Error::serialization(
        std::string("invalid type: expected a string or null for `") + name + "`"));
  }
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace morva::json_record
