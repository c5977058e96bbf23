#pragma once
// The method bodies the call interface reaches on the real core object, as
// the generated entry points call them: a free function per method taking
// the core first. Each hands over to the core object's own method; only the
// shapes the interface fixes (its records) are translated here.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string_view>

#include "core/ffi/entry_support.h"
#include "core/ffi/interface_records.h"
#include "core/ffi/morva_error.h"
#include "morva/ffi/core_error.h"
#include "morva/ffi/morva_core.h"

namespace morva::ffi {

// A core object method's error at the interface: an internal error as
// to_morva_error(error::Error) says, a plain message as Other.
MorvaError to_morva_error(CoreError&& e);

}  // namespace morva::ffi

namespace morva::ffi::bodies {

using Core = std::shared_ptr<MorvaCore>;
template <class T>
using Call = boost::asio::awaitable<CoreResult<T>>;

CoreResult<Core> construct_core(std::string_view db_path, std::string_view relay_url);

Call<records::VaultIdentity> get_vault_identity(Core core);
Call<std::string> identity_pub_hex(const Core& core);
Call<void> sync_stop(const Core& core);
Call<void> vault_lock(const Core& core);
Call<void> vault_setup(const Core& core, ArgString passphrase);
Call<std::string> vault_status(const Core& core);
Call<void> vault_unlock(const Core& core, ArgString passphrase);

}  // namespace morva::ffi::bodies
