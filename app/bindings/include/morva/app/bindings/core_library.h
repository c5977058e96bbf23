#pragma once
// The loaded core: libmorva_core.so opened at run time, its exported C
// functions resolved by name, and the once-only start-up check of the
// interface contract. Nothing of the core is linked into the application;
// the C types come from the core's generated header, the one description of
// the interface both halves are built from.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ffi/morva_core.h"
#include "morva/app/bindings/errors.h"
#include "morva/app/bindings/interface_items.h"
#include "support/bytes.h"
#include "support/result.h"

namespace morva::app::bindings {

// How a finished future hands its result over; selects the poll, cancel,
// complete and free exports of a call.
enum class CompletionKind : uint8_t { kVoid, kBuffer, kI8, kU32, kU64, kI64 };
inline constexpr size_t kCompletionKinds = 6;

enum class InterfaceCheckResult : uint8_t { kPassed = 0, kContractMismatch = 1, kChecksumMismatch = 2 };

// Finds an exported function by name; nullptr when there is none.
class SymbolSource {
 public:
  virtual ~SymbolSource() = default;
  virtual void* find(const char* name) = 0;
};

struct FutureExports {
  void (*poll)(uint64_t, FutureContinuation, uint64_t) = nullptr;
  void (*cancel)(uint64_t) = nullptr;
  void (*free)(uint64_t) = nullptr;
  void* complete = nullptr;  // its type depends on the kind
};

class CoreLibrary {
 public:
  // Opens the shared library at `path` (dlopen) and resolves its exports.
  // Fails with a readable text when it cannot be opened or lacks one of the
  // fixed exports; a method without a body has no entry point, which is
  // not a failure (calling it gives BindingErrorKind::kMissingExport).
  static support::Result<std::shared_ptr<CoreLibrary>, std::string> open(const std::string& path);
  // The same over any source of symbols (tests pass a table of fakes).
  static support::Result<std::shared_ptr<CoreLibrary>, std::string> load(std::unique_ptr<SymbolSource> symbols);

  CoreLibrary(const CoreLibrary&) = delete;
  CoreLibrary& operator=(const CoreLibrary&) = delete;

  // The contract version and the 224 checksums compared once, in the
  // catalogue order, stopping at the first difference; on success the
  // observer table is registered with the core. Later calls return the
  // stored result; concurrent first callers wait for the one computation.
  InterfaceCheckResult check_interface();
  // Every crossing into the core goes through here first: stops the program
  // unless the check passed.
  void gate();

  // A new core-owned buffer holding a copy of `bytes`. A failure reported by
  // the core stops the program. Requires: bytes.size() <= kMaxCount.
  CallBuffer buffer_from(support::ByteView bytes);
  // Releases a core-owned buffer once; a failure stops the program.
  void buffer_free(CallBuffer b);

  // The entry point of catalogue method `index`, or nullptr.
  void* method_entry(size_t index) const { return methods_[index]; }
  const FutureExports& future(CompletionKind k) const { return futures_[static_cast<size_t>(k)]; }

  using ConstructFn = void* (*)(CallBuffer, CallBuffer, CallStatus*);
  using CloneFn = void* (*)(void*);
  using FreeCoreFn = void (*)(void*, CallStatus*);
  ConstructFn construct_fn() const { return construct_; }
  CloneFn clone_fn() const { return clone_; }
  FreeCoreFn free_core_fn() const { return free_core_; }

 private:
  explicit CoreLibrary(std::unique_ptr<SymbolSource> symbols) : symbols_(std::move(symbols)) {}
  support::Result<void, std::string> resolve();
  InterfaceCheckResult run_check();

  std::unique_ptr<SymbolSource> symbols_;
  CallBuffer (*from_bytes_)(ForeignByteSlice, CallStatus*) = nullptr;
  void (*buffer_free_)(CallBuffer, CallStatus*) = nullptr;
  uint32_t (*contract_version_)() = nullptr;
  void (*init_vtable_)(const RemoteUpdateObserverVTable*) = nullptr;
  std::array<uint16_t (*)(), kInterfaceItemCount> checksums_{};
  std::array<void*, kMethodCount> methods_{};
  std::array<FutureExports, kCompletionKinds> futures_{};
  ConstructFn construct_ = nullptr;
  CloneFn clone_ = nullptr;
  FreeCoreFn free_core_ = nullptr;

  std::once_flag check_once_;
  std::atomic<uint8_t> check_result_{0};
};

// The library whose core calls the observer table: set when the table is
// registered. Observer entry points release their argument buffers with it.
CoreLibrary* observer_library();

// A core-owned buffer the application holds: released exactly once, when it
// goes, unless handed over with release(). Secret contents can be wiped in
// place before the core gets the memory back.
class OwnedCoreBuffer {
 public:
  OwnedCoreBuffer() = default;
  OwnedCoreBuffer(CoreLibrary* lib, CallBuffer b) : lib_(lib), b_(b) {}
  OwnedCoreBuffer(OwnedCoreBuffer&& o) noexcept : lib_(o.lib_), b_(o.release()) {}
  OwnedCoreBuffer& operator=(OwnedCoreBuffer&& o) noexcept;
  OwnedCoreBuffer(const OwnedCoreBuffer&) = delete;
  OwnedCoreBuffer& operator=(const OwnedCoreBuffer&) = delete;
  ~OwnedCoreBuffer() { reset(); }

  support::ByteView bytes() const {
    return b_.data == nullptr ? support::ByteView() : support::ByteView(b_.data, static_cast<size_t>(b_.length));
  }
  // Gives the buffer up (to the core, as an argument) without releasing it.
  CallBuffer release() {
    CallBuffer b = b_;
    b_ = CallBuffer{0, 0, nullptr};
    return b;
  }
  void wipe_on_release() { wipe_ = true; }
  void reset();

 private:
  CoreLibrary* lib_ = nullptr;
  CallBuffer b_{0, 0, nullptr};
  bool wipe_ = false;
};

// The call status before a call: success and an empty error buffer.
inline CallStatus fresh_status() { return CallStatus{0, CallBuffer{0, 0, nullptr}}; }

// Turns a call status into nothing (code 0) or the call's error, releasing
// the error buffer in every case: code 1 lifts the MorvaError (or, without
// `expects_error`, gives unexpectedCallError), code 2 gives corePanic with
// the core's message, code 3 gives `cancelled_as` (the call was cancelled by
// the application: cancelled or timedOut), any other code
// unexpectedCallStatusCode.
support::Result<void, CallError> check_call_status(CoreLibrary& lib, CallStatus& status, bool expects_error,
                                                   BindingErrorKind cancelled_as = BindingErrorKind::kCancelled);

// The MorvaError in `bytes` (the whole of them).
Lift<MorvaError> lift_morva_error(support::ByteView bytes);

}  // namespace morva::app::bindings
