#pragma once
// A stand-in core object for testing the generated entry points through a
// shared library exactly as an application loads it. Its bodies exercise one
// of each argument and result shape; none of it ships in the real core.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "morva/ffi/core_handle.h"
#include "morva/ffi/entry_support.h"
#include "core/ffi/interface_observer.h"
#include "core/ffi/interface_records.h"
#include "morva/ffi/morva_error.h"
#include "morva/ffi/task.h"
#include "morva/storage/async_mutex.h"
#include "support/result.h"

namespace morva::ffi::fixture {

struct FixtureCore {
  FixtureCore();
  ~FixtureCore();
  std::shared_ptr<storage::AsyncMutex> vault_lock = storage::AsyncMutex::create();  // taken by vault_unlock
  std::optional<storage::AsyncMutex::Guard> held_by_test;
  std::atomic<bool> unlocked{false};
  std::optional<std::string> last_folder;
};

}  // namespace morva::ffi::fixture

namespace morva::ffi::bodies {

using Core = std::shared_ptr<fixture::FixtureCore>;
template <class T>
using R = support::Result<T, MorvaError>;

R<Core> construct_core(std::string_view db_path, std::string_view relay_url);
R<std::string> body_plaintext(const Core& core, ArgString page_id);
R<std::map<std::string, int64_t>> get_applied_body_revs(const Core& core);
R<std::vector<uint8_t>> get_attachment_data(const Core& core, ArgString attachment_id);
R<std::map<std::string, records::BatchToken>> relay_batch_tokens(const Core& core, std::vector<std::string> room_ids);
R<records::RowApplyResult> row_store_apply_local_batch(const Core& core, records::RowOpBatch batch, records::LocalRowWriteRole role);
R<void> row_store_cancel_query(const Core& core, ArgString query_id);
R<uint64_t> row_store_page_count(const Core& core, ArgString database_id, std::optional<uint64_t> expected);
R<void> set_attachment_folder(const Core& core, ArgString attachment_id, std::optional<std::string> folder_id);
R<bool> structure_apply_reminder_history(const Core& core, std::optional<std::string> expected_json,
                                         std::optional<std::string> restore_json, int64_t now);
R<void> sync_start(const Core& core, std::shared_ptr<const RemoteUpdateObserverProxy> observer);
Task<R<void>> vault_setup(Core core, ArgString passphrase);
R<std::string> vault_status(const Core& core);
boost::asio::awaitable<R<void>> vault_unlock(Core core, ArgString passphrase);

}  // namespace morva::ffi::bodies
