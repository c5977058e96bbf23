// Stored envelopes and peers' updates and version vectors are outside
// bytes: opening, reading or answering them gives a document or an error,
// never a stop, and whatever opens can be listed and written again.
#include <cstddef>
#include <cstdint>

#include "morva/crdt/doc_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const support::ByteView input(data, size);
  auto set = morva::crdt::DocSet::open("v", input, {});
  if (set) {
    (void)set->snapshot();
    (void)set->trash_list();
    (void)set->tombstoned_task_origins();
    (void)set->reconcile_all_database_rows();
    (void)set->root().encode_envelope();
  }
  morva::crdt::StructureDoc seeded = morva::crdt::StructureDoc::new_seeded("v");
  (void)seeded.encode_diff(input);
  (void)seeded.apply_update(input, "fuzz");
  (void)seeded.snapshot();
  return 0;
}
