// The start-up check against a fake core: the contract version first, then
// the 224 checksums in catalogue order up to the first difference, and the
// observer table registered only when everything agreed.
#include <gtest/gtest.h>

#include <thread>

#include "testing/fake_core.h"

namespace morva::app::bindings {
namespace {

using testing::fake;

int checksum_calls() {
  int n = 0;
  for (int c : fake().checksum_calls) n += c;
  return n;
}

TEST(InterfaceCheck, AWrongContractVersionStopsBeforeAnyChecksum) {
  for (uint32_t version : {kContractVersion - 1, kContractVersion + 1}) {
    SCOPED_TRACE(version);
    fake().reset();
    fake().vtable_registrations = 0;
    fake().contract_version = version;
    auto lib = testing::fake_library();
    EXPECT_EQ(lib->check_interface(), InterfaceCheckResult::kContractMismatch);
    EXPECT_EQ(checksum_calls(), 0);
    EXPECT_EQ(fake().vtable_registrations, 0);
  }
}

TEST(InterfaceCheck, AWrongChecksumStopsAtThatItem) {
  // The first method, the constructor and the last observer operation.
  for (size_t wrong : {size_t{0}, kMethodCount, kInterfaceItemCount - 1}) {
    SCOPED_TRACE(kInterfaceItems[wrong].export_name);
    fake().reset();
    fake().vtable_registrations = 0;
    fake().checksums[wrong] ^= 1;
    auto lib = testing::fake_library();
    EXPECT_EQ(lib->check_interface(), InterfaceCheckResult::kChecksumMismatch);
    for (size_t i = 0; i < kInterfaceItemCount; ++i) {
      EXPECT_EQ(fake().checksum_calls[i], i <= wrong ? 1 : 0) << kInterfaceItems[i].export_name;
    }
    EXPECT_EQ(fake().vtable_registrations, 0);
  }
}

TEST(InterfaceCheck, RunsOnceAndRegistersTheObserverTableOnce) {
  fake().reset();
  fake().vtable_registrations = 0;
  auto lib = testing::fake_library();
  std::vector<std::thread> first_crossings;
  for (int i = 0; i < 8; ++i) first_crossings.emplace_back([&] { lib->gate(); });
  for (auto& t : first_crossings) t.join();
  EXPECT_EQ(fake().vtable_registrations, 1);
  EXPECT_EQ(checksum_calls(), static_cast<int>(kInterfaceItemCount));
  EXPECT_EQ(lib->check_interface(), InterfaceCheckResult::kPassed);
  EXPECT_EQ(checksum_calls(), static_cast<int>(kInterfaceItemCount)) << "later crossings call no check export";
}

TEST(InterfaceCheckDeathTest, ACrossingAfterAFailedCheckStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fake().reset();
        fake().contract_version = 25;
        testing::fake_library()->buffer_from(support::ByteView());
      },
      "contract version of the core's call interface does not match");
  EXPECT_DEATH(
      {
        fake().reset();
        fake().checksums[3] ^= 1;
        testing::fake_library()->gate();
      },
      "interface checksum of the core's call interface does not match");
}

TEST(InterfaceCheck, ALibraryWithoutTheFixedExportsIsRefused) {
  class Empty final : public SymbolSource {
   public:
    void* find(const char*) override { return nullptr; }
  };
  auto lib = CoreLibrary::load(std::make_unique<Empty>());
  ASSERT_FALSE(lib);
  EXPECT_NE(lib.error().find("ffi_morva_lib_buffer_from_bytes"), std::string::npos);
  auto missing = CoreLibrary::open("/nonexistent/libmorva_core.so");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("cannot load the core library"), std::string::npos);
}

}  // namespace
}  // namespace morva::app::bindings
