#pragma once
// The stored relay position of each sync room: the last applied sequence
// number and the acknowledged state vector. Nothing here is encrypted, so
// both operations work while the vault is locked.
#include <cstdint>
#include <optional>
#include <string>

#include "morva/commands/page_body.h"

namespace morva::commands {

struct SyncStateResp {
  int64_t last_seq = 0;
  std::optional<std::string> sv_acked_b64;  // standard Base64 with padding

  friend bool operator==(const SyncStateResp&, const SyncStateResp&) = default;
};

Task<std::optional<SyncStateResp>> get_sync_state(storage::AppState& state, std::string room_id);
// Overwrites both values; an absent state vector stores NULL. A text that is
// not Base64 fails before anything is written.
Task<void> set_sync_state(storage::AppState& state, std::string room_id, int64_t last_seq,
                          std::optional<std::string> sv_acked_b64);

}  // namespace morva::commands
