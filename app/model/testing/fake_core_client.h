#pragma once
// A scripted core for model tests: every method answers from a table of
// results (success by default), records its calls in order, and can be made
// to hang until the test releases it.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "morva/app/model/core_client.h"
#include "morva/app/runtime/task.h"

namespace morva::app::model::testing {

class FakeCoreClient final : public CoreClient {
 public:
  FakeCoreClient();
  ~FakeCoreClient() override;

  // Answers of the methods that return text.
  std::map<std::string, std::string> text;
  // Methods that fail, with their error.
  std::map<std::string, bindings::CallError> failures;
  // Methods that never answer until release_hangs().
  std::set<std::string> hangs;
  std::vector<std::string> calls;
  std::vector<std::string> secrets;  // passphrases and codes as received
  std::optional<std::string> extras;
  std::map<std::string, std::optional<std::string>> page_docs;
  std::vector<std::pair<std::string, std::string>> saved_docs;
  std::vector<std::string> saved_extras;
  // Roles by notebook id for the local and the relay role calls.
  std::map<std::string, std::optional<std::string>> local_roles, relay_roles;  // texts of successful extras saves

  void release_hangs();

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
  // Records the call and waits while the method hangs; answers its failure.
  Task<std::optional<bindings::CallError>> enter(std::string name);
  std::shared_ptr<runtime::SharedState<runtime::Unit>> gate_;
};

bindings::CallError morva_error(bindings::MorvaError::Kind k);
bindings::CallError missing_export();

}  // namespace morva::app::model::testing
