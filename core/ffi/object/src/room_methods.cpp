// The core's methods that stop single rooms and read the cached roles and
// the sync switch. They work while the vault is locked.
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/settings.h"
#include "morva/storage/shared_records.h"

namespace morva::ffi {

namespace asio = boost::asio;

namespace {

enum class RoomKind { kRows, kNotes };

// Takes the engine's lock, removes the room from its registry and waits
// for its task to end. The engine is held for the whole close.
asio::awaitable<void> close_room(std::shared_ptr<sync::SyncEngine> engine, RoomKind kind, const std::string& id) {
  const bool rows = kind == RoomKind::kRows;
  auto guard = co_await (rows ? engine->row_open_lock : engine->open_lock)->lock();
  auto& registry = rows ? engine->row_rooms : engine->note_rooms;
  std::shared_ptr<sync::TaskRoom> room;
  {
    std::lock_guard lock(rows ? engine->row_mu : engine->note_mu);
    auto it = registry.find(id);
    if (it != registry.end()) {
      room = std::move(it->second);
      registry.erase(it);
    }
  }
  if (room) co_await room->stop_and_wait();
}

}  // namespace

asio::awaitable<CoreResult<void>> MorvaCore::close_database_row_room(std::string database_id) {
  if (auto engine = sync_engine()) {
    co_await close_room(engine, RoomKind::kRows, database_id);
  }
  co_return CoreResult<void>{};
}

asio::awaitable<CoreResult<void>> MorvaCore::close_note_catalog_room(std::string notebook_id) {
  if (auto engine = sync_engine()) {
    co_await close_room(engine, RoomKind::kNotes, notebook_id);
  }
  co_return CoreResult<void>{};
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::notebook_role_local(std::string notebook_id) {
  auto store = co_await state_->lock_store();
  co_return lift(storage::shared_notebook_role(store.conn(), notebook_id));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::note_role_local(std::string page_id) {
  auto store = co_await state_->lock_store();
  co_return lift(storage::shared_note_role(store.conn(), page_id));
}

asio::awaitable<CoreResult<bool>> MorvaCore::sync_enabled() {
  auto store = co_await state_->lock_store();
  co_return lift(storage::vault_sync_enabled(store.conn()));
}

asio::awaitable<CoreResult<void>> MorvaCore::sync_disable() {
  auto store = co_await state_->lock_store();
  co_return lift(storage::set_vault_sync_enabled(store.conn(), false));
}

}  // namespace morva::ffi
