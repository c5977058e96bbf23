// Lifts of core results from arbitrary bytes: the first byte picks the
// type, the rest is the buffer. Every lift must end in a value or an error,
// never read past the bytes or allocate from an untrusted count.
#include <cstddef>
#include <cstdint>

#include "morva/app/bindings/codec.h"
#include "morva/app/bindings/core_library.h"
#include "morva/app/bindings/records.h"

using namespace morva::app::bindings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  support::ByteView bytes(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: (void)lift_bytes<RowPage>(bytes); break;
    case 1: (void)lift_bytes<RowMigrationState>(bytes); break;
    case 2: (void)lift_bytes<SqlQueryResult>(bytes); break;
    case 3: (void)lift_bytes<std::map<std::string, BatchToken>>(bytes); break;
    case 4: (void)lift_bytes<std::vector<AttachmentMeta>>(bytes); break;
    case 5: (void)lift_bytes<SqlCatalog>(bytes); break;
    case 6: (void)lift_morva_error(bytes); break;
    default: (void)lift_bytes<std::map<std::string, int64_t>>(bytes); break;
  }
  return 0;
}
