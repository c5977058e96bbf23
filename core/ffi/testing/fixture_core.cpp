#include "testing/fixture_core.h"

namespace morva::ffi::fixture {

namespace {
std::atomic<int> g_live_cores{0};
}

FixtureCore::FixtureCore() { ++g_live_cores; }
FixtureCore::~FixtureCore() {
  held_by_test.reset();
  --g_live_cores;
}

}  // namespace morva::ffi::fixture

namespace morva::ffi::bodies {

R<Core> construct_core(std::string_view db_path, std::string_view) {
  if (db_path.empty()) return support::fail(MorvaError::other("database error: no path"));
  return std::make_shared<fixture::FixtureCore>();
}

R<std::string> body_plaintext(const Core&, ArgString page_id) { return "text of " + page_id.str(); }

R<std::map<std::string, int64_t>> get_applied_body_revs(const Core&) {
  return std::map<std::string, int64_t>{{"room", 3}};
}

R<std::vector<uint8_t>> get_attachment_data(const Core&, ArgString attachment_id) {
  if (attachment_id.view() == "missing") return support::fail(MorvaError{MorvaError::Kind::kNotFound, ""});
  return std::vector<uint8_t>{1, 2, 3};
}

R<std::map<std::string, records::BatchToken>> relay_batch_tokens(const Core&, std::vector<std::string> room_ids) {
  std::map<std::string, records::BatchToken> out;
  for (auto& id : room_ids) out[id] = records::BatchToken{"t-" + id, 10, 1, std::nullopt};
  return out;
}

R<records::RowApplyResult> row_store_apply_local_batch(const Core&, records::RowOpBatch batch, records::LocalRowWriteRole role) {
  records::RowApplyResult r;
  r.database_id = batch.database_id;
  for (const auto& c : batch.changes) r.changed_row_ids.push_back(c.row_id);
  r.generation = batch.hlc;
  r.duplicate = role == records::LocalRowWriteRole::Viewer;
  return r;
}

R<void> row_store_cancel_query(const Core&, ArgString query_id) {
  if (query_id.view() == "fail") return support::fail(MorvaError::other("cancel failed"));
  return {};
}

R<uint64_t> row_store_page_count(const Core&, ArgString database_id, std::optional<uint64_t> expected) {
  return database_id.size() + expected.value_or(0);
}

R<void> set_attachment_folder(const Core& core, ArgString, std::optional<std::string> folder_id) {
  core->last_folder = std::move(folder_id);
  return {};
}

R<bool> structure_apply_reminder_history(const Core&, std::optional<std::string> expected_json,
                                         std::optional<std::string>, int64_t now) {
  return expected_json.has_value() && now > 0;
}

R<void> sync_start(const Core&, std::shared_ptr<const RemoteUpdateObserverProxy> observer) {
  observer->on_room_status("room-1", "live");
  return {};
}

Task<R<void>> vault_setup(Core, ArgString passphrase) {
  co_await YieldNow{};
  if (passphrase.view() == "explode") throw InternalFault("setup exploded");
  co_return R<void>{};
}

R<std::string> vault_status(const Core& core) { return std::string(core->unlocked ? "unlocked" : "locked"); }

// An Asio coroutine, like the real core's bodies.
boost::asio::awaitable<R<void>> vault_unlock(Core core, ArgString passphrase) {
  auto guard = co_await core->vault_lock->lock();
  if (passphrase.view() != "pw") co_return support::fail(MorvaError{MorvaError::Kind::kWrongPassphrase, ""});
  core->unlocked = true;
  co_return R<void>{};
}

}  // namespace morva::ffi::bodies

// Hooks for the test, exported from the fixture library only.
extern "C" {

MORVA_EXPORT int morva_fixture_live_cores() { return morva::ffi::fixture::g_live_cores; }

// Holds (1) or lets go of (0) the vault lock on the test's behalf.
MORVA_EXPORT int morva_fixture_hold_vault_lock(void* core_handle, int hold) {
  auto& core = static_cast<morva::ffi::HandleBox<morva::ffi::fixture::FixtureCore>*>(core_handle)->value;
  if (!hold) {
    core->held_by_test.reset();
    return 1;
  }
  auto guard = core->vault_lock->try_lock();
  if (!guard) return 0;
  core->held_by_test = std::move(guard);
  return 1;
}

}  // extern "C"
