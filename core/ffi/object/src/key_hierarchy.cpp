#include "morva/ffi/key_hierarchy.h"

#include "morva/crypto/identity.h"
#include "morva/storage/rows_to_pages.h"
#include "morva/storage/settings.h"
#include "morva/storage/util.h"

namespace morva::commands {

using error::Result;
namespace keys = storage::keys;

namespace {

// A new identity: its wrapped secrets and both public keys are stored
// together, then it goes into the identity slot.
Result<void> create_identity(sqlite::Connection& conn, storage::AppState& state,
                             const crypto::Key& dek) {
  crypto::Identity identity = crypto::generate_identity();
  auto text = crypto::wrap_identity(dek, identity);
  if (!text) return support::fail(std::move(text.error()));
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return support::fail(std::move(tx.error()));
  for (auto [key, value] : {std::pair{keys::kIdentityXPub, storage::b64(identity.x_public)},
                            std::pair{keys::kIdentityEdPub, storage::b64(identity.ed_public)},
                            std::pair{keys::kIdentityPrivWrapped, *text}}) {
    if (auto r = storage::set_setting(conn, key, value); !r) return r;
  }
  if (auto r = tx->commit(); !r) return r;
  state.set_identity(std::move(identity));
  return {};
}

}  // namespace

Result<void> migrate_key_hierarchy(sqlite::Connection& conn, storage::AppState& state,
                                   const crypto::Key& dek, const std::optional<crypto::Key>&) {
  auto wrapped = storage::get_setting(conn, keys::kIdentityPrivWrapped);
  if (!wrapped) return support::fail(std::move(wrapped.error()));
  if (*wrapped) {
    auto identity = crypto::unwrap_identity(dek, **wrapped);
    if (!identity) return support::fail(std::move(identity.error()));
    state.set_identity(std::move(*identity));
  } else if (auto r = create_identity(conn, state, dek); !r) {
    return r;
  }
  // The one-time moves of earlier layouts, each recorded by its marker.
  return storage::run_rows_to_pages_once(conn, dek, state.clock());
}

}  // namespace morva::commands
