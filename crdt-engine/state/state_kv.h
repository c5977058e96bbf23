#pragma once
// The key-value store that holds a document's encoded container states.
// Kept in its own file: the store's headers and the configuration's headers
// both name a CompressionType and cannot meet in one translation unit.
#include "sevo/kv_store/kv_store.h"

namespace sevo {

// An empty in-memory store: 4096-byte blocks, LZ4, empty values dropped on export.
KvWrapper new_state_kv();

}  // namespace sevo
