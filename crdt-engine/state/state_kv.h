#pragma once
// The key-value store that holds a document's encoded container states.
#include "sevo/kv_store/kv_store.h"

namespace sevo {

// An empty in-memory store: 4096-byte blocks, LZ4, empty values dropped on export.
KvWrapper new_state_kv();

}  // namespace sevo
