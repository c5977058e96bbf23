#include "morva/ffi/core_future.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "morva/ffi/log.h"

namespace morva::ffi {

void CallOutcome::discard() {
  release_buffer(std::exchange(error_buf, empty_buffer()));
  release_buffer(std::exchange(buffer, empty_buffer()));
}

CoreFuture::CoreFuture(ResultKind kind, Task<CallOutcome> body) : kind_(kind), body_(std::move(body)) {}

CoreFuture::CoreFuture(ResultKind kind, std::string_view arg_name, std::string_view message)
    : kind_(kind),
      lift_failure_("Failed to convert arg '" + std::string(arg_name) + "': " + std::string(message)) {}

CoreFuture::~CoreFuture() {
  body_.reset();
  if (slot_) slot_->discard();
}

void CoreFuture::finish(CallOutcome outcome) {
  slot_ = outcome;
  resume_point_ = {};
  body_.reset();
}

bool CoreFuture::step() {
  if (slot_) return true;
  if (lift_failure_) {
    finish(CallOutcome::of_unexpected(*lift_failure_));
    lift_failure_.reset();
    return true;
  }
  if (!body_.valid()) {
    log(LogLevel::kError, "poll with neither future nor result set");
    return true;
  }
  std::coroutine_handle<> at = resume_point_ ? resume_point_ : std::coroutine_handle<>(body_.handle());
  resume_point_ = {};
  try {
    PollContext ctx(Waker(shared_from_this()), &resume_point_);
    at.resume();
    if (body_.done()) {
      finish(body_.take());
      return true;
    }
  } catch (...) {
    std::string message = current_failure_message();
    log(LogLevel::kError, message);
    finish(CallOutcome::of_unexpected(message));
    return true;
  }
  if (!resume_point_) {
    // Suspended on something that will never wake this call.
    finish(CallOutcome::of_unexpected("method body suspended without registering a wake-up"));
    return true;
  }
  return false;
}

void CoreFuture::poll(FutureContinuation continuation, uint64_t data) {
  {
    std::lock_guard<std::mutex> g(wake_mu_);
    if (state_ == WakeState::kCancelled) {
      continuation(data, kFutureReady);
      return;
    }
  }
  bool ready;
  {
    std::lock_guard<std::mutex> g(call_mu_);
    ready = step();
  }
  if (ready) {
    continuation(data, kFutureReady);
    return;
  }
  std::lock_guard<std::mutex> g(wake_mu_);
  switch (state_) {
    case WakeState::kEmpty:
      state_ = WakeState::kWaiting;
      continuation_ = continuation;
      continuation_data_ = data;
      break;
    case WakeState::kWoken:
      state_ = WakeState::kEmpty;
      continuation(data, kFutureWakeAgain);
      break;
    case WakeState::kCancelled:
      continuation(data, kFutureReady);
      break;
    case WakeState::kWaiting:
      log(LogLevel::kError, "future polled again before its previous continuation was called");
      continuation_(continuation_data_, kFutureReady);
      continuation_ = continuation;
      continuation_data_ = data;
      break;
  }
}

void CoreFuture::wake() {
  std::lock_guard<std::mutex> g(wake_mu_);
  switch (state_) {
    case WakeState::kWaiting:
      state_ = WakeState::kEmpty;
      continuation_(continuation_data_, kFutureWakeAgain);
      continuation_ = nullptr;
      break;
    case WakeState::kEmpty:
      state_ = WakeState::kWoken;
      break;
    case WakeState::kWoken:
    case WakeState::kCancelled:
      break;
  }
}

void CoreFuture::cancel() {
  std::lock_guard<std::mutex> g(wake_mu_);
  if (state_ == WakeState::kWaiting) {
    continuation_(continuation_data_, kFutureReady);
    continuation_ = nullptr;
  }
  state_ = WakeState::kCancelled;
}

CallOutcome CoreFuture::complete(ResultKind asked, CallStatus* status) {
  std::optional<CallOutcome> taken;
  Task<CallOutcome> abandoned;
  {
    std::lock_guard<std::mutex> g(call_mu_);
    taken.swap(slot_);
    lift_failure_.reset();
    resume_point_ = {};
    // An unfinished call is abandoned where it stood; destroying its frames
    // releases every lock the body held.
    abandoned = std::move(body_);
    abandoned.reset();
  }
  if (!taken) {
    if (status) {
      status->code = kCallCancelled;
      status->error_buf = empty_buffer();
    }
    return {};
  }
  if (taken->code == kCallSuccess && asked != kind_) {
    taken->discard();
    set_unexpected(status, "future completed with a result type that does not match its method");
    return {};
  }
  if (taken->code != kCallSuccess) {
    if (status) {
      status->code = taken->code;
      status->error_buf = taken->error_buf;
    } else {
      taken->discard();
    }
    return {};
  }
  return *taken;
}

void CoreFuture::release() {
  cancel();
  std::lock_guard<std::mutex> g(call_mu_);
  lift_failure_.reset();
  resume_point_ = {};
  body_.reset();
  if (slot_) {
    slot_->discard();
    slot_.reset();
  }
}

// ---- handle table -----------------------------------------------------------

namespace {

// Handle layout: generation (32 bits) | slot index (28 bits) | shard (4 bits).
constexpr unsigned kShardBits = 4;
constexpr size_t kShards = size_t{1} << kShardBits;
constexpr uint64_t kMaxIndex = (uint64_t{1} << 28) - 1;

struct Slot {
  std::shared_ptr<CoreFuture> future;
  uint32_t generation = 1;
};

struct alignas(64) Shard {
  std::mutex mu;
  std::vector<Slot> slots;
  std::vector<uint32_t> free;
};

Shard* shards() {
  static Shard* table = new Shard[kShards];  // lives for the process; futures may outlive statics
  return table;
}

size_t this_thread_shard() {
  static std::atomic<size_t> next{0};
  thread_local size_t shard = next.fetch_add(1, std::memory_order_relaxed) % kShards;
  return shard;
}

struct Decoded {
  size_t shard;
  size_t index;
  uint32_t generation;
};

Decoded decode(uint64_t handle) {
  return Decoded{static_cast<size_t>(handle & (kShards - 1)), static_cast<size_t>((handle >> kShardBits) & kMaxIndex),
                 static_cast<uint32_t>(handle >> 32)};
}

}  // namespace

uint64_t register_future(std::shared_ptr<CoreFuture> future) {
  const size_t s = this_thread_shard();
  Shard& shard = shards()[s];
  std::lock_guard<std::mutex> g(shard.mu);
  uint32_t index;
  if (!shard.free.empty()) {
    index = shard.free.back();
    shard.free.pop_back();
  } else {
    if (shard.slots.size() > kMaxIndex) throw InternalFault("too many live futures");
    index = static_cast<uint32_t>(shard.slots.size());
    shard.slots.emplace_back();
  }
  Slot& slot = shard.slots[index];
  slot.future = std::move(future);
  return (uint64_t{slot.generation} << 32) | (uint64_t{index} << kShardBits) | s;
}

std::shared_ptr<CoreFuture> find_future(uint64_t handle) {
  const Decoded d = decode(handle);
  Shard& shard = shards()[d.shard];
  std::lock_guard<std::mutex> g(shard.mu);
  if (d.index >= shard.slots.size()) return nullptr;
  const Slot& slot = shard.slots[d.index];
  if (slot.generation != d.generation || !slot.future) return nullptr;
  return slot.future;
}

std::shared_ptr<CoreFuture> unregister_future(uint64_t handle) {
  const Decoded d = decode(handle);
  Shard& shard = shards()[d.shard];
  std::lock_guard<std::mutex> g(shard.mu);
  if (d.index >= shard.slots.size()) return nullptr;
  Slot& slot = shard.slots[d.index];
  if (slot.generation != d.generation || !slot.future) return nullptr;
  std::shared_ptr<CoreFuture> out = std::move(slot.future);
  slot.future.reset();
  // A new generation makes every copy of the old handle stale; 0 is skipped
  // so that no handle is ever 0.
  if (++slot.generation == 0) slot.generation = 1;
  shard.free.push_back(static_cast<uint32_t>(d.index));
  return out;
}

uint64_t start_call(ResultKind kind, Task<CallOutcome> body) {
  return register_future(std::make_shared<CoreFuture>(kind, std::move(body)));
}

uint64_t start_failed_call(ResultKind kind, std::string_view arg_name, std::string_view message) {
  return register_future(std::make_shared<CoreFuture>(kind, arg_name, message));
}

}  // namespace morva::ffi

// ---- exported future functions -------------------------------------------------

namespace {

using morva::ffi::CallOutcome;
using morva::ffi::ResultKind;

constexpr std::string_view kStaleHandle = "future handle is not live (already freed or never issued)";

void poll_future(uint64_t handle, FutureContinuation continuation, uint64_t data) {
  try {
    auto f = morva::ffi::find_future(handle);
    if (!f) {
      morva::ffi::log(morva::ffi::LogLevel::kError, kStaleHandle);
      continuation(data, morva::ffi::kFutureReady);
      return;
    }
    f->poll(continuation, data);
  } catch (...) {
    morva::ffi::log(morva::ffi::LogLevel::kError, morva::ffi::current_failure_message());
    continuation(data, morva::ffi::kFutureReady);
  }
}

void cancel_future(uint64_t handle) {
  if (auto f = morva::ffi::find_future(handle)) {
    f->cancel();
  } else {
    morva::ffi::log(morva::ffi::LogLevel::kError, kStaleHandle);
  }
}

void free_future(uint64_t handle) {
  try {
    if (auto f = morva::ffi::unregister_future(handle)) {
      f->release();
    } else {
      morva::ffi::log(morva::ffi::LogLevel::kError, kStaleHandle);
    }
  } catch (...) {
    morva::ffi::log(morva::ffi::LogLevel::kError, morva::ffi::current_failure_message());
  }
}

CallOutcome complete_future(uint64_t handle, ResultKind kind, CallStatus* status) {
  return morva::ffi::contain(status, [&]() -> CallOutcome {
    auto f = morva::ffi::find_future(handle);
    if (!f) {
      morva::ffi::set_unexpected(status, kStaleHandle);
      return {};
    }
    return f->complete(kind, status);
  });
}

template <class T>
T complete_scalar(uint64_t handle, CallStatus* status) {
  CallOutcome o = complete_future(handle, ResultKind::kScalar, status);
  if constexpr (std::is_floating_point_v<T>) {
    T v;
    if constexpr (sizeof(T) == 4) {
      auto bits = static_cast<uint32_t>(o.scalar);
      std::memcpy(&v, &bits, sizeof v);
    } else {
      std::memcpy(&v, &o.scalar, sizeof v);
    }
    return v;
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(o.scalar));
  } else {
    return static_cast<T>(o.scalar);
  }
}

}  // namespace

#define MORVA_FUTURE_COMMON(suffix)                                                                      \
  MORVA_EXPORT void ffi_morva_lib_future_poll_##suffix(uint64_t handle, FutureContinuation continuation, \
                                                        uint64_t data) {                                 \
    poll_future(handle, continuation, data);                                                              \
  }                                                                                                       \
  MORVA_EXPORT void ffi_morva_lib_future_cancel_##suffix(uint64_t handle) { cancel_future(handle); }    \
  MORVA_EXPORT void ffi_morva_lib_future_free_##suffix(uint64_t handle) { free_future(handle); }

#define MORVA_FUTURE_SCALAR(suffix, T)                                                         \
  MORVA_FUTURE_COMMON(suffix)                                                                  \
  MORVA_EXPORT T ffi_morva_lib_future_complete_##suffix(uint64_t handle, CallStatus* status) { \
    return complete_scalar<T>(handle, status);                                                 \
  }

extern "C" {

MORVA_FUTURE_COMMON(void)
MORVA_EXPORT void ffi_morva_lib_future_complete_void(uint64_t handle, CallStatus* status) {
  complete_future(handle, ResultKind::kVoid, status);
}

MORVA_FUTURE_COMMON(buffer)
MORVA_EXPORT CallBuffer ffi_morva_lib_future_complete_buffer(uint64_t handle, CallStatus* status) {
  return complete_future(handle, ResultKind::kBuffer, status).buffer;
}

MORVA_FUTURE_SCALAR(u8, uint8_t)
MORVA_FUTURE_SCALAR(i8, int8_t)
MORVA_FUTURE_SCALAR(u16, uint16_t)
MORVA_FUTURE_SCALAR(i16, int16_t)
MORVA_FUTURE_SCALAR(u32, uint32_t)
MORVA_FUTURE_SCALAR(i32, int32_t)
MORVA_FUTURE_SCALAR(u64, uint64_t)
MORVA_FUTURE_SCALAR(i64, int64_t)
MORVA_FUTURE_SCALAR(f32, float)
MORVA_FUTURE_SCALAR(f64, double)
MORVA_FUTURE_SCALAR(pointer, void*)

}  // extern "C"
