// Row room payloads and snapshot manifests come from the relay: any bytes
// must open to a batch or give an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/sync/row_live/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const morva::crypto::Key key;
  (void)morva::sync::row_live::decode_row_batch_from_relay("db:d1", text, key);
  (void)morva::sync::row_live::decode_snapshot_manifest_blob(text);
  return 0;
}
