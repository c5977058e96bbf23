#pragma once
// The database row room's relay over the real relay: room tokens from the
// core's relay client, blobs and the compaction request over HTTPS, and the
// room's WebSocket. Every call is bounded in time.
#include <memory>

#include "morva/relay/relay_client.h"
#include "morva/storage/app_state.h"
#include "morva/sync/row_live/room.h"

namespace morva::sync::row_live {

std::shared_ptr<RowRoomRelay> make_relay_seam(std::shared_ptr<storage::AppState> state,
                                              std::shared_ptr<relay::RelayClient> client);

}  // namespace morva::sync::row_live
