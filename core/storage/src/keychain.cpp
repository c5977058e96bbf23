#include "morva/crypto/keychain.h"

#include <cstdlib>

#include "support/encoding.h"

namespace morva::crypto {

using error::Error;

Result<std::optional<std::string>> MemoryKeychain::load(std::string_view service,
                                                        std::string_view account) {
  std::lock_guard lock(mu_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void> MemoryKeychain::store(std::string_view service, std::string_view account,
                                   std::string_view value) {
  std::lock_guard lock(mu_);
  items_[{std::string(service), std::string(account)}] = std::string(value);
  return {};
}

Result<void> MemoryKeychain::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mu_);
  std::pair<std::string, std::string> k{std::string(service), std::string(account)};
  if (failing_remove_ && *failing_remove_ == k) {
    return support::fail(Error::keyring("item could not be deleted"));
  }
  items_.erase(k);
  return {};
}

void MemoryKeychain::fail_remove_of(std::string service, std::string account) {
  std::lock_guard lock(mu_);
  failing_remove_.emplace(std::move(service), std::move(account));
}

size_t MemoryKeychain::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

bool keychain_switched_off() { return std::getenv("MORVA_DISABLE_KEYCHAIN") != nullptr; }

namespace {

// nullopt for a value of the wrong length (no copy); `Base64` for bad text.
Result<std::optional<Key>> decode_dek(std::string& text) {
  auto raw = support::base64_decode(text);
  if (!raw) return support::fail(Error::base64("invalid or non-canonical Base64 text"));
  return take_key(*raw);
}

}  // namespace

Result<std::optional<Key>> keychain_load_dek(const Keychain& kc) {
  if (keychain_switched_off() || !kc.backend) return std::optional<Key>();
  auto current = kc.backend->load(kc.service, kDekAccount);
  if (!current) return support::fail(std::move(current.error()));
  if (*current) {
    auto key = decode_dek(**current);
    support::secure_zero(**current);
    return key;
  }
  auto legacy = kc.backend->load(kc.legacy_service, kDekAccount);
  if (!legacy) return support::fail(std::move(legacy.error()));
  if (!*legacy) return std::optional<Key>();
  auto key = decode_dek(**legacy);
  if (!key || !*key) {
    support::secure_zero(**legacy);
    return key;
  }
  auto moved = kc.backend->store(kc.service, kDekAccount, **legacy);
  support::secure_zero(**legacy);
  if (!moved) return support::fail(std::move(moved.error()));
  (void)kc.backend->remove(kc.legacy_service, kDekAccount);
  return key;
}

Result<void> keychain_store_dek(const Keychain& kc, const Key& vault_key) {
  if (keychain_switched_off() || !kc.backend) return {};
  std::string text = support::base64_encode(vault_key.view());
  auto r = kc.backend->store(kc.service, kDekAccount, text);
  support::secure_zero(text);
  return r;
}

Result<void> keychain_delete_dek(const Keychain& kc) {
  if (keychain_switched_off() || !kc.backend) return {};
  auto r = kc.backend->remove(kc.service, kDekAccount);
  if (!r) return r;
  return kc.backend->remove(kc.legacy_service, kDekAccount);
}

void keychain_cleanup_legacy_sync_creds(const Keychain& kc) {
  if (keychain_switched_off() || !kc.backend) return;
  for (const std::string* service : {&kc.service, &kc.legacy_service}) {
    (void)kc.backend->remove(*service, "sync-url");
    (void)kc.backend->remove(*service, "sync-token");
  }
}

}  // namespace morva::crypto
