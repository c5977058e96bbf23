#pragma once
// How a generated entry point calls the core object's method of the same
// name: arguments and results cross between the interface's records and the
// core's own types here, so that a method needs no hand-written adapter.
//
// A conversion between a record and a core type is one overload, found by
// argument-dependent lookup in the namespace of either type:
//   To interface_value(From&& value, std::type_identity<To>);  // core -> record
//   To internal_value(From&& value, std::type_identity<To>);   // record -> core
// Lists, maps and options convert element by element; equal types pass as
// they are.
#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/result.h"

namespace morva::ffi {

namespace adapt_detail {

template <class T>
struct Shape {
  static constexpr int kind = 0;
};
template <class T, class A>
struct Shape<std::vector<T, A>> {
  static constexpr int kind = 1;
};
template <class T>
struct Shape<std::optional<T>> {
  static constexpr int kind = 2;
};
template <class K, class V, class C, class A>
struct Shape<std::map<K, V, C, A>> {
  static constexpr int kind = 3;
};

template <class To, class From, class Leaf>
To convert(From&& v, Leaf leaf) {
  using F = std::decay_t<From>;
  if constexpr (std::is_same_v<F, To>) {
    return std::forward<From>(v);
  } else if constexpr (Shape<F>::kind == 1 && Shape<To>::kind == 1) {
    To out;
    out.reserve(v.size());
    for (auto& e : v) out.push_back(convert<typename To::value_type>(std::move(e), leaf));
    return out;
  } else if constexpr (Shape<F>::kind == 2 && Shape<To>::kind == 2) {
    if (!v) return std::nullopt;
    return To(convert<typename To::value_type>(std::move(*v), leaf));
  } else if constexpr (Shape<F>::kind == 3 && Shape<To>::kind == 3) {
    To out;
    for (auto& [k, e] : v) out.emplace(k, convert<typename To::mapped_type>(std::move(e), leaf));
    return out;
  } else {
    return leaf(std::move(v), std::type_identity<To>{});
  }
}

struct ToInterface {
  template <class From, class To>
  To operator()(From&& v, std::type_identity<To> t) const {
    return interface_value(std::forward<From>(v), t);
  }
};

struct ToInternal {
  template <class From, class To>
  To operator()(From&& v, std::type_identity<To> t) const {
    return internal_value(std::forward<From>(v), t);
  }
};

template <class T>
struct IsAwaitable : std::false_type {};
template <class T, class E>
struct IsAwaitable<boost::asio::awaitable<T, E>> : std::true_type {};

}  // namespace adapt_detail

// A core value as the interface's value of type To.
template <class To, class From>
To to_interface(From&& v) {
  return adapt_detail::convert<To>(std::forward<From>(v), adapt_detail::ToInterface{});
}

// An interface argument on its way into a core method: it becomes whatever
// the method's parameter is.
template <class T>
struct InterfaceArg {
  T value;
  template <class To>
  operator To() && {  // NOLINT: the conversion is the point
    return adapt_detail::convert<To>(std::move(value), adapt_detail::ToInternal{});
  }
};

template <class T>
InterfaceArg<std::decay_t<T>> from_interface(T&& v) {
  return InterfaceArg<std::decay_t<T>>{std::forward<T>(v)};
}

// A core method's result (a Result, or an Asio coroutine of one) with its
// value converted to the interface's type To.
template <class To, class R>
auto to_interface_call(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (adapt_detail::IsAwaitable<D>::value) {
    using Inner = typename D::value_type;  // Result<From, E>
    using From = typename Inner::value_type;
    if constexpr (std::is_same_v<From, To>) {
      return std::forward<R>(r);
    } else {
      using E = typename Inner::error_type;
      return [](D call) -> boost::asio::awaitable<support::Result<To, E>> {
        auto result = co_await std::move(call);
        if (!result) co_return support::fail(std::move(result).error());
        co_return to_interface<To>(std::move(*result));
      }(std::forward<R>(r));
    }
  } else {
    using From = typename D::value_type;
    if constexpr (std::is_same_v<From, To>) {
      return std::forward<R>(r);
    } else {
      using E = typename D::error_type;
      if (!r) return support::Result<To, E>(support::fail(std::move(r).error()));
      return support::Result<To, E>(to_interface<To>(std::move(*r)));
    }
  }
}

}  // namespace morva::ffi
