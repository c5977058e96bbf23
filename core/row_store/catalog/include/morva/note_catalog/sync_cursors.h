#pragma once
// The sync engine's position in each database and note-catalog room, kept
// in the row store next to the rows and notes it describes.
//
// Both functions require that the caller holds the row-store lock.
#include <optional>
#include <string>
#include <string_view>

#include "morva/row_store/sql.h"

namespace morva::row_store {

struct SyncCursor {
  std::string room_id;
  int64_t last_seq = 0;
  std::optional<std::string> snapshot_blob_id;
  std::optional<int64_t> snapshot_upto_seq;
  friend bool operator==(const SyncCursor&, const SyncCursor&) = default;
};

// Nothing when the room has no stored cursor.
Result<std::optional<SyncCursor>> load_sync_cursor(Db& db, std::string_view room_id);
// Replaces every stored member, snapshot members included.
Result<void> save_sync_cursor(Db& db, const SyncCursor& cursor);

}  // namespace morva::row_store
