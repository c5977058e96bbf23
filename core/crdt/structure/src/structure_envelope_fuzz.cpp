// Stored envelopes and peers' version vectors are outside bytes: opening or
// answering them gives a document or an error, never a stop.
#include <cstddef>
#include <cstdint>

#include "morva/crdt/structure_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const support::ByteView input(data, size);
  auto doc = morva::crdt::StructureDoc::open_envelope(input);
  if (doc) (void)doc->encode_envelope();
  morva::crdt::StructureDoc seeded = morva::crdt::StructureDoc::new_seeded("v");
  (void)seeded.encode_diff(input);
  (void)seeded.apply_update(input, "fuzz");
  return 0;
}
