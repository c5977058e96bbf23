#pragma once
// The part of the core that the app model's lifecycle calls: the vault, the
// structure load, page bodies for the quit drain, the body session route
// and sync. The running application passes the bindings' MorvaCore through
// BindingsCoreClient; model tests pass a fake.
#include <memory>
#include <optional>
#include <string>

#include "morva/app/bindings/morva_core.h"
#include "morva/app/runtime/task.h"

namespace morva::app::model {

template <class T>
using CoreResult = bindings::CallResult<T>;
using runtime::Task;

class CoreClient {
 public:
  virtual ~CoreClient() = default;
  virtual Task<CoreResult<std::string>> vault_status() = 0;
  virtual Task<CoreResult<void>> vault_setup(bindings::SecretText passphrase) = 0;
  virtual Task<CoreResult<void>> vault_unlock(bindings::SecretText passphrase) = 0;
  virtual Task<CoreResult<void>> vault_setup_from_pairing(bindings::SecretText passphrase,
                                                         bindings::SecretText pair_code) = 0;
  virtual Task<CoreResult<void>> vault_lock() = 0;
  virtual Task<CoreResult<void>> structure_bootstrap() = 0;
  virtual Task<CoreResult<std::string>> structure_tombstoned_task_origins() = 0;
  virtual Task<CoreResult<std::string>> identity_pub_hex() = 0;
  virtual Task<CoreResult<std::optional<std::string>>> local_extras() = 0;
  virtual Task<CoreResult<std::string>> structure_snapshot() = 0;
  virtual Task<CoreResult<void>> save_local_extras(std::string json) = 0;
  virtual Task<CoreResult<std::optional<std::string>>> get_page_doc(std::string page_id) = 0;
  virtual Task<CoreResult<void>> save_page_doc(std::string page_id, std::string doc_json) = 0;
  virtual Task<CoreResult<std::string>> body_session_open_stored(std::string session_id, std::string page_id,
                                                                 std::string request_json) = 0;
  virtual Task<CoreResult<std::string>> body_session_persist(std::string session_id) = 0;
  virtual Task<CoreResult<bool>> body_session_close(std::string session_id) = 0;
  virtual Task<CoreResult<void>> sync_stop() = 0;
  virtual Task<CoreResult<void>> open_notebook_room(std::string notebook_id) = 0;
  virtual Task<CoreResult<void>> close_note_catalog_room(std::string notebook_id) = 0;
  virtual Task<CoreResult<void>> open_note_catalog_room(std::string notebook_id) = 0;
  virtual Task<CoreResult<std::optional<std::string>>> notebook_role_local(std::string notebook_id) = 0;
  virtual Task<CoreResult<std::optional<std::string>>> relay_refresh_notebook_role(std::string notebook_id) = 0;
};

class BindingsCoreClient final : public CoreClient {
 public:
  explicit BindingsCoreClient(std::shared_ptr<bindings::MorvaCore> core) : core_(std::move(core)) {}

  Task<CoreResult<std::string>> vault_status() override;
  Task<CoreResult<void>> vault_setup(bindings::SecretText passphrase) override;
  Task<CoreResult<void>> vault_unlock(bindings::SecretText passphrase) override;
  Task<CoreResult<void>> vault_setup_from_pairing(bindings::SecretText passphrase,
                                                 bindings::SecretText pair_code) override;
  Task<CoreResult<void>> vault_lock() override;
  Task<CoreResult<void>> structure_bootstrap() override;
  Task<CoreResult<std::string>> structure_tombstoned_task_origins() override;
  Task<CoreResult<std::string>> identity_pub_hex() override;
  Task<CoreResult<std::optional<std::string>>> local_extras() override;
  Task<CoreResult<std::string>> structure_snapshot() override;
  Task<CoreResult<void>> save_local_extras(std::string json) override;
  Task<CoreResult<std::optional<std::string>>> get_page_doc(std::string page_id) override;
  Task<CoreResult<void>> save_page_doc(std::string page_id, std::string doc_json) override;
  Task<CoreResult<std::string>> body_session_open_stored(std::string session_id, std::string page_id,
                                                         std::string request_json) override;
  Task<CoreResult<std::string>> body_session_persist(std::string session_id) override;
  Task<CoreResult<bool>> body_session_close(std::string session_id) override;
  Task<CoreResult<void>> sync_stop() override;
  Task<CoreResult<void>> open_notebook_room(std::string notebook_id) override;
  Task<CoreResult<void>> close_note_catalog_room(std::string notebook_id) override;
  Task<CoreResult<void>> open_note_catalog_room(std::string notebook_id) override;
  Task<CoreResult<std::optional<std::string>>> notebook_role_local(std::string notebook_id) override;
  Task<CoreResult<std::optional<std::string>>> relay_refresh_notebook_role(std::string notebook_id) override;

 private:
  std::shared_ptr<bindings::MorvaCore> core_;
};

}  // namespace morva::app::model
