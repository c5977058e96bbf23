#pragma once
// How the core object's row-store methods reach the open row store and lower
// its errors.
#include <memory>

#include "morva/ffi/core_error.h"
#include "morva/row_store/row_store.h"
#include "morva/storage/app_state.h"

namespace morva::ffi::detail {

// The open row store, or VaultLocked. A stand-in without a file (tests that
// install storage::InertRowStore) has no rows to serve.
inline CoreResult<std::shared_ptr<row_store::RowStore>> open_row_store(storage::AppState& state) {
  auto any = state.require_row_store();
  if (!any) return support::fail(CoreError(std::move(any.error())));
  auto store = std::dynamic_pointer_cast<row_store::RowStore>(*any);
  if (!store) return support::fail(CoreError::other("row store is not available"));
  return store;
}

inline CoreError row_store_failure(const row_store::RowStoreError& e) { return CoreError::other(e.text()); }

// The work runs outside the coroutines, which only take the store and its
// lock: small coroutine frames.
template <class T>
CoreResult<T> lowered(row_store::Result<T> r) {
  if (!r) return support::fail(row_store_failure(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace morva::ffi::detail
