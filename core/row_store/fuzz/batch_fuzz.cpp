// Feeds outside text to the row batch reader (outbox payloads and the
// plaintext of row envelopes from other devices). Nothing may crash, and a
// batch that reads must write to text that reads back to the same batch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/row_store/batch.h"
#include "morva/row_store/batch_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::row_store;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto batch = batch_from_json(text);
  if (!batch) return 0;
  (void)validate_batch_shape(*batch, 1);
  auto again = batch_from_json(batch_to_json(*batch));
  if (!again || !(*again == *batch)) std::abort();
  return 0;
}
