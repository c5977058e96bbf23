#pragma once
// Runs one core method to completion on the core's runtime.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "morva/ffi/morva_core.h"

namespace morva::ffi::testing {

template <class T>
T run(MorvaCore& core, boost::asio::awaitable<T> call) {
  return boost::asio::co_spawn(core.executor(), std::move(call), boost::asio::use_future).get();
}

}  // namespace morva::ffi::testing
