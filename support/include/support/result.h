#pragma once
// The result type every fallible operation returns: a value or its error.
// std::expected does not build under clang 14 with this libstdc++, so the
// whole tree uses tl::expected through these names.
#include <tl/expected.hpp>

#include <type_traits>
#include <utility>

namespace support {

template <class T, class E>
using Result = tl::expected<T, E>;

template <class E>
using Unexpected = tl::unexpected<E>;

template <class E>
[[nodiscard]] inline tl::unexpected<std::decay_t<E>> fail(E&& e) {
  return tl::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

// The error of a failed result, moved out, ready to be returned from a
// function whose result has another value type (and an error type that the
// error converts to).
template <class R>
[[nodiscard]] inline auto propagate(R&& failed) {
  return fail(std::forward<R>(failed).error());
}

}  // namespace support

// Propagation: each evaluates a result once and, when it holds an error,
// returns that error from the enclosing function (SUPPORT_CO_* from a
// coroutine, with co_return).
//
//   SUPPORT_TRY(write_header(out));             // result of any value type
//   SUPPORT_TRY_ASSIGN(auto key, load_key(db)); // declares or assigns on success
//
// SUPPORT_TRY_ASSIGN expands to several statements (it declares its target
// in the enclosing scope): inside an `if` it needs braces.
#define SUPPORT_RESULT_CONCAT_(a, b) a##b
#define SUPPORT_RESULT_NAME_(line) SUPPORT_RESULT_CONCAT_(support_result_, line)

#define SUPPORT_TRY(expr)                                                   \
  do {                                                                      \
    auto&& support_try_r_ = (expr);                                         \
    if (!support_try_r_) return ::support::propagate(std::move(support_try_r_)); \
  } while (0)

#define SUPPORT_CO_TRY(expr)                                                   \
  do {                                                                         \
    auto&& support_try_r_ = (expr);                                            \
    if (!support_try_r_) co_return ::support::propagate(std::move(support_try_r_)); \
  } while (0)

#define SUPPORT_TRY_ASSIGN_IMPL_(tmp, lhs, expr, ret) \
  auto tmp = (expr);                                  \
  if (!tmp) ret ::support::propagate(std::move(tmp)); \
  lhs = std::move(*tmp)

#define SUPPORT_TRY_ASSIGN(lhs, expr) \
  SUPPORT_TRY_ASSIGN_IMPL_(SUPPORT_RESULT_NAME_(__LINE__), lhs, expr, return)
#define SUPPORT_CO_TRY_ASSIGN(lhs, expr) \
  SUPPORT_TRY_ASSIGN_IMPL_(SUPPORT_RESULT_NAME_(__LINE__), lhs, expr, co_return)
