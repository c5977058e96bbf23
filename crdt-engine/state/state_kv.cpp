#include "state_kv.h"

#include "sevo/kv_store/mem_kv_store.h"

namespace sevo {

KvWrapper new_state_kv() {
  MemKvStore::Options options;
  options.block_size = 4096;
  options.compression_type = CompressionType::kLz4;
  options.should_encode_none = false;
  return KvWrapper(make_shared_store(std::make_unique<MemKvStore>(options)));
}

}  // namespace sevo
