// Cursor bytes come from stored page bodies and peers: decoding any input
// must return a cursor or an error, and a decoded cursor must survive its
// own round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sevo/handlers/cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto c = sevo::Cursor::decode(support::ByteView(data, size));
  if (!c) return 0;
  auto again = sevo::Cursor::decode(c->encode());
  if (!again || !(*again == *c)) std::abort();
  return 0;
}
