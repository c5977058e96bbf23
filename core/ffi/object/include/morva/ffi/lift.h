#pragma once
// Lifts a store result into a core method result. Included by every file of
// core method bodies.
#include <type_traits>

// g++ 12 reports asio's coroutine frame allocator (aligned_alloc paired with
// its own aligned delete) as mismatched once it inlines it into a large
// coroutine; the pairing is correct, so the files of method bodies silence it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "morva/ffi/core_error.h"

namespace morva::ffi {

template <class T>
CoreResult<T> lift(error::Result<T> r) {
  if (!r) return support::fail(CoreError(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

}  // namespace morva::ffi
