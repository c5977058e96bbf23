// Feeds arbitrary bytes to the sorted-table reader, then reads back every
// block, key and range of what it accepts.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sevo/kv_store/mem_kv_store.h"
#include "sevo/kv_store/sstable_iter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sevo;
  SharedBytes bytes = SharedBytes::copy_of(ByteView(data, size));
  (void)SsTable::import_all(bytes, true);
  auto table = SsTable::import_all_unchecked(bytes);
  if (!table) return 0;
  auto shared = std::make_shared<const SsTable>(*table);
  for (size_t i = 0; i < shared->block_count(); ++i) {
    if (auto block = shared->read_block(i)) {
      (void)(*block)->last_key();
      (void)shared->get((*block)->first_key());
    }
  }
  auto it = SsTableIter::whole(shared);
  size_t n = 0;
  while (n++ < 100000) {
    auto kv = (n % 2) ? it.take_next() : it.take_back();
    if (!kv) break;
    (void)shared->contains_key(kv->first);
  }
  MemKvStore store;
  if (store.import_all_unchecked(bytes)) {
    store.set(support::as_bytes("m"), SharedBytes::copy_of(std::string_view("v")));
    (void)store.export_all();
  }
  return 0;
}
