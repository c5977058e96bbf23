#pragma once
// A core over a fresh vault file in a temporary folder, with its keychain
// copy kept in memory.
#include <gtest/gtest.h>

#include <memory>

#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/testing/temp_dir.h"

namespace morva::ffi::testing {

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreOptions o;
    o.threads = 2;
    o.keychain = std::make_shared<crypto::MemoryKeychain>();
    core = *MorvaCore::create(dir.file("vault.sqlite3"), "", o);
  }
  morva::testing::TempDir dir;
  std::shared_ptr<MorvaCore> core;
};

}  // namespace morva::ffi::testing
