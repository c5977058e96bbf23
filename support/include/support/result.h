#pragma once
// The result type every fallible operation returns: a value or its error.
// std::expected does not build under clang 14 with this libstdc++, so the
// whole tree uses tl::expected through these names.
#include <tl/expected.hpp>

namespace support {

template <class T, class E>
using Result = tl::expected<T, E>;

template <class E>
using Unexpected = tl::unexpected<E>;

template <class E>
[[nodiscard]] inline tl::unexpected<std::decay_t<E>> fail(E&& e) {
  return tl::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

}  // namespace support
