#include "morva/ffi/call_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morva/ffi/call_status.h"

namespace morva::ffi {
namespace {

CallStatus fresh_status() { return CallStatus{0, empty_buffer()}; }

std::string take_message(CallStatus& st) {
  std::string m(support::as_chars(buffer_view(st.error_buf)));
  release_buffer(st.error_buf);
  st = fresh_status();
  return m;
}

TEST(BufferFunctions, AllocGivesZeroedBufferAndZeroSizeOwnsNothing) {
  CallStatus st = fresh_status();
  CallBuffer empty = ffi_morva_lib_buffer_alloc(0, &st);
  EXPECT_EQ(empty.capacity, 0u);
  EXPECT_EQ(empty.length, 0u);
  ffi_morva_lib_buffer_free(empty, &st);
  EXPECT_EQ(st.code, 0);

  CallBuffer b = ffi_morva_lib_buffer_alloc(16, &st);
  ASSERT_EQ(st.code, 0);
  EXPECT_EQ(b.capacity, 16u);
  EXPECT_EQ(b.length, 16u);
  for (uint64_t i = 0; i < b.length; ++i) EXPECT_EQ(b.data[i], 0);
  ffi_morva_lib_buffer_free(b, &st);
  EXPECT_EQ(st.code, 0);
}

TEST(BufferFunctions, AllocRefusesSizeAboveTheLimit) {
  CallStatus st = fresh_status();
  CallBuffer b = ffi_morva_lib_buffer_alloc(kMaxBufferSize + 1, &st);
  EXPECT_EQ(st.code, kCallUnexpected);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.data, nullptr);
  take_message(st);
}

TEST(BufferFunctions, FromBytesCopiesAndHandlesEmptySlices) {
  CallStatus st = fresh_status();
  const uint8_t bytes[] = {1, 2, 3};
  CallBuffer b = ffi_morva_lib_buffer_from_bytes(ForeignByteSlice{3, bytes}, &st);
  ASSERT_EQ(st.code, 0);
  EXPECT_EQ(b.length, 3u);
  EXPECT_NE(b.data, bytes);
  EXPECT_EQ(0, std::memcmp(b.data, bytes, 3));
  ffi_morva_lib_buffer_free(b, &st);

  for (const uint8_t* data : {static_cast<const uint8_t*>(nullptr), bytes}) {
    CallBuffer e = ffi_morva_lib_buffer_from_bytes(ForeignByteSlice{0, data}, &st);
    EXPECT_EQ(st.code, 0);
    EXPECT_EQ(e.capacity, 0u);
    EXPECT_EQ(e.length, 0u);
    ffi_morva_lib_buffer_free(e, &st);
  }
}

TEST(BufferFunctions, FromBytesRefusesBadSlices) {
  const uint8_t bytes[] = {1};
  CallStatus st = fresh_status();
  ffi_morva_lib_buffer_from_bytes(ForeignByteSlice{5, nullptr}, &st);
  EXPECT_EQ(st.code, kCallUnexpected);
  EXPECT_EQ(take_message(st), "byte slice has null data but a non-zero length");
  CallBuffer b = ffi_morva_lib_buffer_from_bytes(ForeignByteSlice{-1, bytes}, &st);
  EXPECT_EQ(st.code, kCallUnexpected);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(take_message(st).rfind("bytes length negative or overflowed", 0), 0u);
}

TEST(BufferFunctions, ReserveGrowthRule) {
  CallStatus st = fresh_status();
  CallBuffer b = ffi_morva_lib_buffer_reserve(empty_buffer(), 1, &st);
  EXPECT_EQ(b.capacity, 8u);
  EXPECT_EQ(b.length, 0u);
  CallBuffer same = ffi_morva_lib_buffer_reserve(b, 0, &st);
  EXPECT_EQ(same.data, b.data);
  EXPECT_EQ(same.capacity, 8u);

  CallBuffer full = ffi_morva_lib_buffer_alloc(8, &st);
  full.data[7] = 42;
  CallBuffer grown = ffi_morva_lib_buffer_reserve(full, 10, &st);
  ASSERT_EQ(st.code, 0);
  EXPECT_EQ(grown.capacity, 18u);
  EXPECT_EQ(grown.length, 8u);
  EXPECT_EQ(grown.data[7], 42);
  ffi_morva_lib_buffer_free(grown, &st);
  ffi_morva_lib_buffer_free(same, &st);
  EXPECT_EQ(st.code, 0);
}

TEST(BufferFunctions, MalformedBuffersAreReportedInOrderAndNotReleased) {
  uint8_t byte = 0;
  struct Case {
    CallBuffer buffer;
    const char* message;
  };
  const Case cases[] = {
      {{4, 4, nullptr}, "buffer has null data but a non-zero capacity"},
      {{0, 4, nullptr}, "buffer has null data but a non-zero length"},
      {{1, 2, &byte}, "buffer length exceeds its capacity"},
  };
  for (const Case& c : cases) {
    CallStatus st = fresh_status();
    ffi_morva_lib_buffer_free(c.buffer, &st);
    EXPECT_EQ(st.code, kCallUnexpected);
    EXPECT_EQ(take_message(st), c.message);
    ffi_morva_lib_buffer_reserve(c.buffer, 1, &st);
    EXPECT_EQ(st.code, kCallUnexpected);
    EXPECT_EQ(take_message(st), c.message);
  }
}

// Records, at each release, whether the memory was wiped first.
std::vector<std::string>* g_released = nullptr;
void check_wiped(uint8_t* data, size_t capacity) {
  bool zero = std::all_of(data, data + capacity, [](uint8_t b) { return b == 0; });
  g_released->push_back(std::to_string(capacity) + (zero ? " wiped" : " NOT wiped"));
  std::free(data);
}

TEST(BufferFunctions, EveryReleasedBufferIsWipedFirst) {
  std::vector<std::string> released;
  g_released = &released;
  set_buffer_deallocator(check_wiped);
  // A passphrase argument taken over by an entry point and dropped.
  { OwnedBuffer arg(buffer_from(std::string_view("correct horse battery"))); }
  // Freed by the caller, grown by the caller, and grown inside the core.
  CallStatus st = fresh_status();
  ffi_morva_lib_buffer_free(buffer_from(std::string_view("pair-code")), &st);
  CallBuffer grown = ffi_morva_lib_buffer_reserve(buffer_from(std::string_view("key")), 100, &st);
  BufferWriter w;
  w.put("0123456789", 10);
  w.reserve(1000);
  release_buffer(w.finish());
  release_buffer(grown);
  set_buffer_deallocator(nullptr);
  g_released = nullptr;
  EXPECT_EQ(released, (std::vector<std::string>{"21 wiped", "9 wiped", "3 wiped", "64 wiped",
                                                "1010 wiped", "103 wiped"}));
}

TEST(BufferWriter, HandsOverItsAllocation) {
  BufferWriter w;
  w.put_be<uint32_t>(0x01020304);
  w.put_u8(5);
  CallBuffer b = w.finish();
  ASSERT_EQ(b.length, 5u);
  EXPECT_GE(b.capacity, b.length);
  const uint8_t want[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(0, std::memcmp(b.data, want, 5));
  release_buffer(b);
  BufferWriter none;
  CallBuffer e = none.finish();
  EXPECT_EQ(e.data, nullptr);
}

TEST(CallStatusBoundary, ContainedFailuresBecomeCodeTwo) {
  CallStatus st = fresh_status();
  int r = contain(&st, []() -> int { throw InternalFault("index out of range"); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(st.code, kCallUnexpected);
  EXPECT_EQ(take_message(st), "index out of range");
  contain(&st, [] { throw 7; });
  EXPECT_EQ(take_message(st), "Unknown panic!");
  contain(&st, [] {});
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(st.error_buf.data, nullptr);
}

}  // namespace
}  // namespace morva::ffi
