#pragma once
// A core with an unlocked vault that talks to a loopback relay, for the
// tests of the relay methods.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "run.h"

namespace morva::ffi::testing {

inline std::shared_ptr<MorvaCore> unlocked_relay_core(const std::string& db_path,
                                                      const relay::loopback::LoopbackRelay& relay_server,
                                                      CoreOptions o = {}) {
  o.threads = 2;
  o.keychain = std::make_shared<crypto::MemoryKeychain>();
  o.relay = std::make_shared<relay::HttpsRelayClient>(relay_server.base(), relay::HttpOptions{std::chrono::seconds(5)});
  auto c = MorvaCore::create(db_path, relay_server.base(), std::move(o));
  EXPECT_TRUE(c) << c.error().message();
  if (!c) return nullptr;
  EXPECT_TRUE(run(**c, (*c)->vault_setup("passphrase")));
  return *c;
}

// Runs `fn` on the main store connection under its lock.
template <class Fn>
auto with_store(MorvaCore& core, Fn fn) {
  return run(core, [&]() -> boost::asio::awaitable<decltype(fn(std::declval<sqlite::Connection&>()))> {
    auto store = co_await core.state()->lock_store();
    co_return fn(store.conn());
  }());
}

}  // namespace morva::ffi::testing
