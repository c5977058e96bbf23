// Round trip of one call through the exported C functions, as the
// application makes it: lower the argument into a buffer, call the entry
// point (lift, future), poll, complete, free.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/ffi/morva_core.h"

// Entry points of the fixture core the benchmarks call (the real core
// declares only the methods whose bodies exist).
extern "C" {
uint64_t morva_lib_fn_method_morvacore_row_store_page_count(void* core, CallBuffer database_id,
                                                            CallBuffer expected_schema_revision);
uint64_t morva_lib_fn_method_morvacore_body_plaintext(void* core, CallBuffer page_id);
}

namespace {

CallStatus fresh() { return CallStatus{0, CallBuffer{0, 0, nullptr}}; }

void* core() {
  static void* handle = [] {
    CallStatus st = fresh();
    const char path[] = "/tmp/bench.sqlite3";
    CallBuffer db = ffi_morva_lib_buffer_from_bytes(
        ForeignByteSlice{static_cast<int32_t>(sizeof path - 1), reinterpret_cast<const uint8_t*>(path)}, &st);
    return morva_lib_fn_constructor_morvacore_new(db, CallBuffer{0, 0, nullptr}, &st);
  }();
  return handle;
}

void on_poll(uint64_t data, int8_t poll) { *reinterpret_cast<int8_t*>(data) = poll; }

uint64_t call_page_count(CallBuffer id) {
  CallStatus st = fresh();
  const uint8_t absent = 0;
  CallBuffer none = ffi_morva_lib_buffer_from_bytes(ForeignByteSlice{1, &absent}, &st);
  uint64_t f = morva_lib_fn_method_morvacore_row_store_page_count(morva_lib_fn_clone_morvacore(core()), id, none);
  int8_t heard = -1;
  while (heard != 0) ffi_morva_lib_future_poll_u64(f, on_poll, reinterpret_cast<uint64_t>(&heard));
  uint64_t n = ffi_morva_lib_future_complete_u64(f, &st);
  ffi_morva_lib_future_free_u64(f);
  return n;
}

// A small string argument, a plain-number result: the fixed cost of a call.
void BM_NoOpCallRoundTrip(benchmark::State& state) {
  const char id[] = "database-1";
  for (auto _ : state) {
    CallStatus st = fresh();
    CallBuffer b = ffi_morva_lib_buffer_from_bytes(
        ForeignByteSlice{static_cast<int32_t>(sizeof id - 1), reinterpret_cast<const uint8_t*>(id)}, &st);
    benchmark::DoNotOptimize(call_page_count(b));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoOpCallRoundTrip)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// A large string argument: the core adopts the caller's buffer, so the cost
// of the call stays flat as the string grows (the buffer is made outside the
// timed region, as the caller's own work).
void BM_LargeStringArgument(benchmark::State& state) {
  const auto size = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    CallStatus st = fresh();
    CallBuffer b = ffi_morva_lib_buffer_alloc(size, &st);
    std::memset(b.data, 'a', size);
    state.ResumeTiming();
    benchmark::DoNotOptimize(call_page_count(b));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LargeStringArgument)->Arg(16)->Arg(1 << 16)->Arg(1 << 24);

// For comparison: what one copy of the same bytes would cost.
void BM_CopyOfTheSameBytes(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  std::string src(size, 'a');
  for (auto _ : state) {
    std::string copy(src);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CopyOfTheSameBytes)->Arg(16)->Arg(1 << 16)->Arg(1 << 24);

}  // namespace
