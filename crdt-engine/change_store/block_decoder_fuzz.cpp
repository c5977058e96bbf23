// Feeds arbitrary bytes to the change-block readers: the outer record, the
// header, the key and container tables, the change metadata, and the whole
// block decoded into changes.
#include <cstddef>
#include <cstdint>

#include "sevo/change_store/block_codec.h"
#include "sevo/change_store/block_columns.h"
#include "sevo/change_store/block_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sevo;
  ByteView bytes(data, size);
  (void)read_block_ranges(bytes);
  auto block = EncodedBlock::parse(bytes);
  if (!block) return 0;
  auto tables = decode_header_keys_and_cids(bytes, nullptr);
  if (tables) (void)decode_change_meta(block->change_meta, tables->header.n_changes);
  (void)decode_position_arena(block->positions);
  (void)decode_delete_start_ids(block->delete_id_starts, 100'000);
  if (auto ops = IterableEncodedOp::open(block->ops)) {
    for (size_t n = 0; n < 100'000; ++n) {
      auto op = ops->next();
      if (!op || !*op) break;
    }
  }
  SharedArena arena;
  (void)decode_block(ChangesBlockBytes(SharedBytes(Bytes(data, data + size))), arena);
  return 0;
}
