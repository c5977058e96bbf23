#pragma once
// A stand-in for libmorva_core.so, in process: every fixed export of the
// call interface and the entry points of a handful of methods, with futures
// whose behaviour each test scripts. It counts buffers, clones and frees so
// that tests can tell that everything the application got was released
// exactly once.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ffi/morva_core.h"
#include "morva/app/bindings/core_library.h"
#include "morva/app/bindings/interface_items.h"

namespace morva::app::bindings::testing {

using Bytes = std::vector<uint8_t>;

// How the future answers one poll.
enum class PollStep : uint8_t {
  kReadyNow,         // calls back with 0 inside the poll
  kWakeAgainNow,     // calls back with 1 inside the poll
  kReadyFromThread,  // calls back with 0 later, from another thread
  kWakeFromThread,   // calls back with 1 later, from another thread
  kNever,            // keeps the continuation; only a cancel answers it
};

struct FutureScript {
  std::vector<PollStep> polls{PollStep::kReadyNow};
  int8_t code = 0;        // call status code at completion
  Bytes error;            // error buffer bytes (codes 1, 2 and others)
  bool error_without_data = false;
  Bytes buffer;           // result buffer bytes (buffer kind)
  uint64_t scalar = 0;    // result of the scalar kinds
};

struct FakeFuture {
  FutureScript script;
  size_t polls = 0;
  int frees = 0;
  int completes = 0;
  bool cancelled = false;
  FutureContinuation waiting = nullptr;
  uint64_t waiting_data = 0;
};

class FakeCore {
 public:
  // Back to a fresh state; joins the threads of earlier callbacks.
  void reset();

  std::mutex mu;
  // Buffers the fake handed out and not yet released.
  std::set<const uint8_t*> live_buffers;
  int double_frees = 0;
  // What each buffer the application released held at that moment.
  std::vector<Bytes> released;
  // Core object references: 1 for the constructed object plus live clones.
  int core_refs = 0;
  int clones = 0;
  uint32_t contract_version = kContractVersion;
  std::array<uint16_t, kInterfaceItemCount> checksums{};
  std::array<int, kInterfaceItemCount> checksum_calls{};
  int vtable_registrations = 0;
  const RemoteUpdateObserverVTable* vtable = nullptr;
  // Scripts for the next futures the method entries start, in order.
  std::deque<FutureScript> next;
  std::map<uint64_t, FakeFuture> futures;
  uint64_t next_future = 100;
  std::vector<uint64_t> continuation_handles;
  int cancels = 0;
  // Argument bytes each method entry received, by method name.
  std::map<std::string, std::vector<Bytes>> received;
  std::vector<std::thread> threads;
  int constructions = 0;
  FutureScript construction;  // code and error of the constructor
};

FakeCore& fake();

// The fake's exports by name, as CoreLibrary::load wants them.
std::unique_ptr<SymbolSource> fake_symbols();

// A fake library whose interface check passed.
std::shared_ptr<CoreLibrary> fake_library();

// A buffer of the fake's allocator (counts as handed out).
CallBuffer fake_buffer(const Bytes& bytes);

Bytes be32(int32_t v);
Bytes text_field(const std::string& s);
Bytes cat(std::initializer_list<Bytes> parts);

}  // namespace morva::app::bindings::testing
