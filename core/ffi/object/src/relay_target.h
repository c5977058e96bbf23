#pragma once
// Where the core object's relay calls go: the configured client's HTTP
// settings and relay base.
#include <memory>

#include "morva/relay/client/sessions.h"
#include "morva/relay/relay_client.h"

namespace morva::ffi {

// `Relay` "no relay client is configured" without a client.
error::Result<relay::RelayTarget> relay_target_of(const std::shared_ptr<relay::RelayClient>& client);

}  // namespace morva::ffi
