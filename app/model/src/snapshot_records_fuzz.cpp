// Structure snapshots carry records that peers wrote, and the local extras
// come back from the vault: any text reads as records or is refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/app/model/wire_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)morva::app::model::decode_snapshot_records(text);
  if (auto extras = morva::app::model::json::decode(text, morva::app::model::readLocalExtras)) {
    (void)morva::app::model::json::encode(*extras);
  }
  return 0;
}
