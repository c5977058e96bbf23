// The payload builder takes the editor's update and meta texts; whatever it
// accepts must seal and open back to the same update and an equal meta.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "morva/commands/version_payload.h"

using namespace morva::commands::versions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Input: update text, a zero byte, meta text (absent without the zero byte).
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t split = in.find('\0');
  const std::string update(in.substr(0, split));
  std::optional<std::string> meta;
  if (split != std::string_view::npos) meta = std::string(in.substr(split + 1));

  auto plain = build_payload(update, meta);
  if (!plain) return 0;
  const morva::crypto::Key key = morva::crypto::Key::from(support::Bytes(32, 9));
  auto blob = seal_payload(key, "v", *plain);
  if (!blob) std::abort();
  auto opened = open_payload(key, "v", *blob);
  if (!opened || opened->update_b64 != update) std::abort();
  const bool has_meta = meta && !meta->empty();
  if (opened->meta_json.has_value() != has_meta) std::abort();
  if (has_meta && nlohmann::json::parse(*opened->meta_json) != nlohmann::json::parse(*meta)) {
    std::abort();
  }
  return 0;
}
