#pragma once
// The keychain copy of the vault key, so a vault can reopen in a later run
// without the passphrase. The store behind it is a small backend interface:
// the desktop's Secret Service, an in-memory one for tests, or "disabled"
// (nothing is ever found, storing and deleting succeed) when no Secret
// Service answers. The key is never written to a plain file.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"

namespace morva::crypto {

using error::Result;

// One generic-password store. Thread-safe implementations only.
class KeychainBackend {
 public:
  virtual ~KeychainBackend() = default;
  // The item's value, or nullopt when there is no such item.
  virtual Result<std::optional<std::string>> load(std::string_view service,
                                                  std::string_view account) = 0;
  // Creates the item or replaces its value.
  virtual Result<void> store(std::string_view service, std::string_view account,
                             std::string_view value) = 0;
  // Removes the item; a missing item counts as success.
  virtual Result<void> remove(std::string_view service, std::string_view account) = 0;
};

// Items in memory; tests may make single operations fail.
class MemoryKeychain final : public KeychainBackend {
 public:
  Result<std::optional<std::string>> load(std::string_view service,
                                          std::string_view account) override;
  Result<void> store(std::string_view service, std::string_view account,
                     std::string_view value) override;
  Result<void> remove(std::string_view service, std::string_view account) override;

  // Makes every later remove of (service, account) fail with `Keyring`.
  void fail_remove_of(std::string service, std::string account);
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<std::pair<std::string, std::string>> failing_remove_;
};

// No store at all: load finds nothing, store and remove succeed.
class DisabledKeychain final : public KeychainBackend {
 public:
  Result<std::optional<std::string>> load(std::string_view, std::string_view) override {
    return std::optional<std::string>();
  }
  Result<void> store(std::string_view, std::string_view, std::string_view) override { return {}; }
  Result<void> remove(std::string_view, std::string_view) override { return {}; }
};

// The Secret Service through libsecret when one answers on the session bus,
// otherwise the disabled backend.
std::shared_ptr<KeychainBackend> make_system_keychain();

// The deployment's identifiers and the backend in use.
struct Keychain {
  std::shared_ptr<KeychainBackend> backend;
  std::string service;         // current keychain service identifier
  std::string legacy_service;  // identifier of an earlier build, read for migration
};

inline constexpr std::string_view kDekAccount = "vault-dek";

// True while MORVA_DISABLE_KEYCHAIN is present in the environment (any value).
bool keychain_switched_off();

// The vault key's keychain copy; a value that decodes to other than 32 bytes
// counts as no copy; a value that is not Base64 is `Base64`. A copy found
// only under the legacy identifier is moved to the current one.
Result<std::optional<Key>> keychain_load_dek(const Keychain& kc);
Result<void> keychain_store_dek(const Keychain& kc, const Key& vault_key);
// Deletes the current, then the legacy item; stops at the first failure.
Result<void> keychain_delete_dek(const Keychain& kc);
// Removes the "sync-url" and "sync-token" items of older builds; ignores failures.
void keychain_cleanup_legacy_sync_creds(const Keychain& kc);

}  // namespace morva::crypto
