// Feeds outside bytes to the readers of stored records: attachment
// metadata, pending scope changes, legacy row data and the key blobs. None
// may crash, and whatever parses must write back to something that parses
// to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/crypto/identity.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/storage/page_scope_rekey.h"
#include "morva/storage/rows_to_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto meta = crypto::parse_stored_meta(text)) {
    auto again = crypto::parse_stored_meta(crypto::stored_meta_json(*meta));
    if (!again || !(*again == *meta)) std::abort();
  }
  if (auto rekey = storage::parse_pending_rekey(text)) {
    auto again = storage::parse_pending_rekey(storage::pending_rekey_json(*rekey));
    if (!again || !(*again == *rekey)) std::abort();
  }
  (void)storage::parse_legacy_row_data(text);
  static const crypto::Key kKey = crypto::Key::from(support::Bytes(32, 7));
  (void)crypto::unwrap_dek(kKey, text);
  (void)crypto::unwrap_identity(kKey, text);
  (void)crypto::decrypt_record(kKey, "s", "i", support::as_bytes(text));
  return 0;
}
