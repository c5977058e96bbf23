#pragma once
// The frames of a live room's WebSocket: one JSON object per text message,
// tagged by "t". Every room kind (vault, notebook, page, database row, note
// catalog) speaks the same frames; what an update's payload holds is the
// room's own business.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morva/codecs/sync/room_records.h"
#include "support/json/error.h"
#include "support/result.h"

namespace morva::sync::frames {

// What a client sends.
struct ClientFrame {
  // Opens the exchange: the last relay sequence the room has applied.
  struct Sync {
    int64_t since = 0;
  };
  // One outgoing update with its payload inline.
  struct Update {
    std::string u;
  };
  // One outgoing update whose payload was uploaded as the blob named here.
  struct UpdateRef {
    std::string r;
  };
  // One ephemeral presence update of a page room (sealed, Base64).
  struct Awareness {
    std::string a;
  };
  std::variant<Sync, Update, UpdateRef, Awareness> frame;

  // The compact JSON text, tag first. Writing these frames cannot fail; the
  // result type lets callers pass a failure on should a frame ever be added
  // that can.
  support::Result<std::string, support::json::Error> to_json() const;
};

using ServerRow = codecs::ServerRow;

// What the relay sends.
struct ServerFrame {
  struct Batch {
    std::vector<ServerRow> updates;
  };
  // One stored update at relay sequence `seq`, inline in `u` or as blob `r`
  // (the room checks that exactly one is there).
  struct Update {
    int64_t seq = 0;
    std::optional<std::string> u;
    std::optional<std::string> r;
  };
  // The relay stored this client's update under `seq`.
  struct Ack {
    int64_t seq = 0;
  };
  // History delivered up to `upto`; the room is live from here.
  struct Synced {
    int64_t upto = 0;
  };
  // A compacted snapshot stored as blob `blobId` covers history up to `upto`.
  struct Snapshot {
    std::string blob_id;  // "blobId"
    int64_t upto = 0;
  };
  struct Awareness {
    std::string a;
  };
  struct Error {
    std::string message;
  };
  using Variant = std::variant<Batch, Update, Ack, Synced, Snapshot, Awareness, Error>;
  Variant frame;

  // Parses one whole text message; nothing but whitespace may follow.
  static support::Result<ServerFrame, support::json::Error> parse(std::string_view text);
};

}  // namespace morva::sync::frames
