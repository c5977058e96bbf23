#pragma once
// What the note catalog methods need from parts of the core that live
// elsewhere: whether the canonical structure knows a notebook (the
// structure documents) and the sealing of an op for the notebook's note
// room (the sync engine's note wire). The core object holds one host; a
// build without structure documents or note rooms uses the unavailable
// host, whose answers are failures, so no op is ever queued unsealed.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "morva/ffi/core_error.h"
#include "support/bytes.h"

namespace morva::storage {
class AppState;
}

namespace morva::ffi {

class NoteCatalogHost {
 public:
  virtual ~NoteCatalogHost() = default;
  // True when the canonical structure lists the notebook; an error when the
  // structure documents are not loaded.
  virtual CoreResult<bool> notebook_in_structure(const std::string& notebook_id) = 0;
  // The op's JSON sealed for the notebook's note room: the Base64 text of
  // the wire envelope, as the outbox stores it.
  virtual boost::asio::awaitable<CoreResult<support::Bytes>> seal_for_note_room(std::string notebook_id,
                                                                                    std::string op_id,
                                                                                    std::string plaintext) = 0;
};

// The host of a core without structure documents or note rooms: the
// structure is "not bootstrapped", and sealing fails as the relay does
// ("vault sync is not enabled" while sync is off).
std::shared_ptr<NoteCatalogHost> unavailable_note_catalog_host(std::shared_ptr<storage::AppState> state);

}  // namespace morva::ffi
