#include "morva/ffi/morva_core.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <thread>
#include <vector>

#include "morva/ffi/lift.h"
#include "morva/row_store/row_store.h"
#include "morva/storage/main_store.h"
#include "support/log.h"

namespace morva::ffi {

namespace asio = boost::asio;

namespace {

unsigned worker_count(unsigned requested) {
  if (requested) return requested;
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// One room flush, given up after `limit`. Abandoning the flush cancels it,
// which releases the page body lock it may wait for.
asio::awaitable<sync::RoomResult<void>> flush_within(std::shared_ptr<sync::PersistedRoom> room,
                                                     std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto r = co_await (room->flush() || timer.async_wait(asio::use_awaitable));
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return support::fail(sync::RoomError::flush_timed_out());
}

// Version history's relay side while no relay client is plugged in: every
// request fails with a relay error that says so.
class UnconfiguredVersionRelay final : public commands::VersionRelay {
 public:
  Task<void> ensure_page_grant(std::string) override { co_return support::fail(error()); }
  Task<support::Bytes> get_blob(std::string, std::string) override {
    co_return support::fail(error());
  }
  Task<void> put_blob(std::string, std::string, support::Bytes) override {
    co_return support::fail(error());
  }
  Task<void> delete_blob(std::string, std::string) override { co_return support::fail(error()); }

 private:
  static error::Error error() { return error::Error::relay("no relay client is configured"); }
};

}  // namespace

MorvaCore::MorvaCore(unsigned threads, std::string relay_url,
                     std::shared_ptr<storage::AppState> state,
                     std::chrono::milliseconds flush_timeout,
                     std::shared_ptr<relay::RelayClient> relay,
                     std::shared_ptr<commands::VersionRelay> version_relay)
    : runtime_(threads),
      relay_url_(std::move(relay_url)),
      flush_timeout_(flush_timeout),
      state_(std::move(state)),
      relay_(std::move(relay)),
      versions_(commands::VersionHistory::create(
          state_,
          version_relay ? std::move(version_relay) : std::make_shared<UnconfiguredVersionRelay>(),
          runtime_.get_executor())) {}

MorvaCore::~MorvaCore() {
  // Ends every task still running on the runtime; live rooms included.
  runtime_.stop();
  runtime_.join();
}

CoreResult<std::shared_ptr<MorvaCore>> MorvaCore::create(const std::string& db_path,
                                                         const std::string& relay_url,
                                                         CoreOptions options) {
  // The relay address is part of the core's configuration: nothing writes
  // the process environment while other threads may read it.
  std::string relay = relay_url;
  if (relay.empty()) {
    if (const char* env = std::getenv("MORVA_RELAY_URL")) relay = env;
  }
  auto conn = storage::open(db_path, *options.clock);
  if (!conn) return support::fail(CoreError(std::move(conn.error())));
  storage::AppStateOptions state_options;
  state_options.clock = options.clock;
  state_options.keychain = crypto::Keychain{
      options.keychain ? options.keychain : crypto::make_system_keychain(),
      options.keychain_service, options.legacy_keychain_service};
  state_options.open_row_store =
      options.open_row_store ? std::move(options.open_row_store) : row_store::opener();
  auto state = std::make_shared<storage::AppState>(storage::rows_path_for(db_path),
                                                   std::move(*conn), std::move(state_options));
  try {
    if (!options.version_relay && options.relay) {
      options.version_relay = std::make_shared<relay::HttpsVersionRelay>(state, options.relay);
    }
    auto note_host = options.note_catalog ? std::move(options.note_catalog) : unavailable_note_catalog_host(state);
    std::shared_ptr<MorvaCore> core(new MorvaCore(worker_count(options.threads), std::move(relay),
                                                  std::move(state),
                                                  options.room_flush_timeout,
                                                  std::move(options.relay),
                                                  std::move(options.version_relay)));
    core->vault_genesis_ = std::move(options.vault_genesis);
    core->place_joined_notebook_ = std::move(options.place_joined_notebook);
    core->note_host_ = std::move(note_host);
    return core;
  } catch (const std::exception& e) {
    return support::fail(CoreError::other(std::string("failed to start runtime: ") + e.what()));
  }
}

void MorvaCore::set_sync_engine(std::shared_ptr<sync::SyncEngine> engine) {
  std::lock_guard lock(engine_mu_);
  engine_ = std::move(engine);
}

std::shared_ptr<sync::SyncEngine> MorvaCore::sync_engine() const {
  std::lock_guard lock(engine_mu_);
  return engine_;
}

void MorvaCore::destroy_sevo_text_sync_rooms() {
  std::vector<std::shared_ptr<sync::LiveRoom>> taken;
  {
    std::lock_guard lock(sessions_mu_);
    for (auto& [id, session] : text_sessions_) {
      if (session.live_room) taken.push_back(std::move(session.live_room));
      session.live_room.reset();
    }
  }
  for (auto& room : taken) room->release();
}

asio::awaitable<CoreResult<void>> MorvaCore::stop_sync() {
  auto room_guard = co_await room_lock_->lock();

  // Page rooms first: every one must be flushed before anything stops.
  std::vector<std::shared_ptr<sync::PersistedRoom>> page_rooms;
  {
    std::lock_guard lock(sessions_mu_);
    for (auto& [id, session] : text_sessions_) {
      if (session.live_room) page_rooms.push_back(session.live_room->persist_control());
    }
  }
  for (auto& control : page_rooms) {
    auto r = co_await flush_within(control, flush_timeout_);
    if (!r) co_return support::fail(CoreError::other(r.error().text()));
  }
  page_rooms.clear();

  if (auto engine = sync_engine()) {
    auto stopped_guard = co_await engine->stopped_lock->lock();
    if (!engine->stopped) {
      std::shared_ptr<sync::LiveRoom> structure;
      std::map<std::string, std::shared_ptr<sync::LiveRoom>> notebooks;
      std::map<std::string, std::shared_ptr<sync::TaskRoom>> rows, notes;
      {
        std::lock_guard l(engine->structure_mu);
        structure = std::move(engine->structure_room);
        engine->structure_room.reset();
      }
      {
        std::lock_guard l(engine->notebook_mu);
        notebooks.swap(engine->notebook_rooms);
      }
      {
        std::lock_guard l(engine->row_mu);
        rows.swap(engine->row_rooms);
      }
      {
        std::lock_guard l(engine->note_mu);
        notes.swap(engine->note_rooms);
      }
      for (auto& [id, room] : rows) co_await room->stop_and_wait();
      for (auto& [id, room] : notes) co_await room->stop_and_wait();
      std::vector<std::shared_ptr<sync::LiveRoom>> live;
      if (structure) live.push_back(structure);
      for (auto& [id, room] : notebooks) live.push_back(room);
      for (auto& room : live) {
        auto r = co_await flush_within(room->persist_control(), flush_timeout_);
        if (!r) {
          support::log::line("morva sync: ", "structure room flush on stop failed (" + r.error().text() + ")");
        }
      }
      for (auto& room : live) room->release();
      engine->stopped = true;
    }
    stopped_guard.reset();
    std::lock_guard lock(engine_mu_);
    if (engine_ == engine) engine_.reset();
  }

  destroy_sevo_text_sync_rooms();
  co_return CoreResult<void>();
}

}  // namespace morva::ffi
