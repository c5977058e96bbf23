#pragma once
// What the note catalog methods need from parts of the core that live
// elsewhere: whether the canonical structure knows a notebook (the
// structure documents) and the sealing of an op for the notebook's note
// room (the sync engine's note wire). The core object holds one host; a
// build without structure documents or note rooms uses the unavailable
// host, whose answers are failures, so no op is ever queued unsealed.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morva/codecs/sync/note_records.h"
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

  // The relay side of a cross-notebook move of a note's page body. Each
  // answers "note catalog room is not available" unless a host with the
  // relay and the live rooms provides it.
  //
  // Makes sure the target notebook has a key, resolves both notebooks'
  // note rooms, registers the notebook and note rooms at the relay and
  // returns the page room's current key epoch (never negative).
  virtual boost::asio::awaitable<CoreResult<int64_t>> prepare_note_move_rooms(codecs::NoteMove move);
  // Re-keys the page from the move's source scope to `bound_notebook_id`,
  // where the note turned out to be while the rooms were prepared.
  virtual boost::asio::awaitable<CoreResult<void>> rekey_page_to_notebook(codecs::NoteMove move,
                                                                          std::string bound_notebook_id);
  // Called with the page's key lock held: moves the page to a new key
  // epoch sealed for the target notebook, leaving the move's ledger row in
  // "local_rekeyed" or "catalog_applied". Returns the ids of the body edit
  // sessions whose live rooms are stopped until reopen_page_sessions.
  virtual boost::asio::awaitable<CoreResult<std::vector<std::string>>> move_page_key_epoch(codecs::NoteMove move,
                                                                                            int64_t page_epoch);
  // Reopens the live rooms of these body edit sessions (sorted, unique).
  virtual boost::asio::awaitable<CoreResult<void>> reopen_page_sessions(std::vector<std::string> session_ids);
  // Asks the notebook's note room to deliver its pending move copies.
  virtual boost::asio::awaitable<CoreResult<void>> reopen_note_room_for_pending_moves(std::string notebook_id);
};

// The host of a core without structure documents or note rooms: the
// structure is "not bootstrapped", and sealing fails as the relay does
// ("vault sync is not enabled" while sync is off).
std::shared_ptr<NoteCatalogHost> unavailable_note_catalog_host(std::shared_ptr<storage::AppState> state);

}  // namespace morva::ffi
