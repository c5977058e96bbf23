// Feeds arbitrary bytes to the change-block readers: the outer record, the
// header, the key and container tables and the change metadata.
#include <cstddef>
#include <cstdint>

#include "change_store/block_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sevo;
  ByteView bytes(data, size);
  (void)read_block_ranges(bytes);
  auto block = EncodedBlock::parse(bytes);
  if (!block) return 0;
  auto tables = decode_header_keys_and_cids(bytes, nullptr);
  if (tables) (void)decode_change_meta(block->change_meta, tables->header.n_changes);
  return 0;
}
