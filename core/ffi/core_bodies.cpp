#include "core/ffi/core_bodies.h"

#include <string>

namespace morva::ffi {

MorvaError to_morva_error(CoreError&& e) {
  if (e.is_other()) return MorvaError::other(e.message());
  error::Error internal = e.internal();
  return to_morva_error(std::move(internal));
}

}  // namespace morva::ffi

namespace morva::ffi::bodies {

CoreResult<Core> construct_core(std::string_view db_path, std::string_view relay_url) {
  return MorvaCore::create(std::string(db_path), std::string(relay_url));
}

// The core object's methods are coroutines of the object; the entry point's
// reference keeps the object alive until the call's future lets it go.

Call<records::VaultIdentity> get_vault_identity(Core core) {
  auto r = co_await core->get_vault_identity();
  if (!r) co_return support::fail(std::move(r).error());
  co_return records::VaultIdentity{std::move(r->vault_id)};
}

Call<std::string> identity_pub_hex(const Core& core) { return core->identity_pub_hex(); }

Call<void> sync_stop(const Core& core) { return core->stop_sync(); }

Call<void> vault_lock(const Core& core) { return core->vault_lock(); }

Call<void> vault_setup(const Core& core, ArgString passphrase) { return core->vault_setup(passphrase.str()); }

Call<std::string> vault_status(const Core& core) { return core->vault_status(); }

Call<void> vault_unlock(const Core& core, ArgString passphrase) { return core->vault_unlock(passphrase.str()); }

}  // namespace morva::ffi::bodies
