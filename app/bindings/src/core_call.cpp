#include "morva/app/bindings/core_call.h"

#include <cinttypes>
#include <cstdio>

#include "morva/app/bindings/handle_map.h"
#include "morva/app/bindings/morva_core.h"
#include "morva/app/bindings/observer.h"
#include "support/json/document.h"
#include "support/json/error.h"
#include "support/json/source.h"
#include "support/json/utf8.h"

namespace morva::app::bindings {

namespace detail {

namespace {

// Calls parked between a poll and the core's callback.
BindingHandleMap<std::shared_ptr<CallBase>>& continuation_handle_map() {
  static auto* map = new BindingHandleMap<std::shared_ptr<CallBase>>();  // outlives the core's threads
  return *map;
}

struct RawResult {
  CallBuffer buffer{0, 0, nullptr};
  uint64_t scalar = 0;
};

RawResult complete_raw(const FutureExports& f, CompletionKind kind, uint64_t future, CallStatus* st) {
  RawResult r;
  switch (kind) {
    case CompletionKind::kVoid:
      reinterpret_cast<void (*)(uint64_t, CallStatus*)>(f.complete)(future, st);
      break;
    case CompletionKind::kBuffer:
      r.buffer = reinterpret_cast<CallBuffer (*)(uint64_t, CallStatus*)>(f.complete)(future, st);
      break;
    case CompletionKind::kI8:
      r.scalar = static_cast<uint8_t>(reinterpret_cast<int8_t (*)(uint64_t, CallStatus*)>(f.complete)(future, st));
      break;
    case CompletionKind::kU32:
      r.scalar = reinterpret_cast<uint32_t (*)(uint64_t, CallStatus*)>(f.complete)(future, st);
      break;
    case CompletionKind::kU64:
      r.scalar = reinterpret_cast<uint64_t (*)(uint64_t, CallStatus*)>(f.complete)(future, st);
      break;
    case CompletionKind::kI64:
      r.scalar = static_cast<uint64_t>(reinterpret_cast<int64_t (*)(uint64_t, CallStatus*)>(f.complete)(future, st));
      break;
  }
  return r;
}

}  // namespace

size_t parked_continuations() { return continuation_handle_map().size(); }
uint64_t next_continuation_handle() { return continuation_handle_map().next_handle(); }

void* CallSetup::clone() const { return core.clone_pointer(); }

Lift<OwnedCoreBuffer> CallSetup::lower_text(std::string_view text) const {
  if (text.size() > kMaxCount) return support::fail(binding_error(BindingErrorKind::kValueTooLarge));
  return OwnedCoreBuffer(&lib, lib.buffer_from(support::as_bytes(text)));
}

Lift<OwnedCoreBuffer> CallSetup::lower_secret(const SecretText& text) const {
  auto b = lower_text(text.view());
  if (b) b->wipe_on_release();
  return b;
}

uint64_t CallSetup::lower_observer(const std::shared_ptr<RemoteUpdateObserver>& observer) const {
  return observer_handle_map().insert(observer);
}

support::Result<void, CallError> CallSetup::check(CallStatus& status) const {
  return check_call_status(lib, status, true);
}

void CallBase::begin(std::coroutine_handle<> waiter) {
  auto self = shared_from_this();
  waiter_ = waiter;
  if (p_.timeout.count() > 0) {
    timer_ = p_.context.resume->post_after(p_.timeout, [self] { self->request_cancel(BindingErrorKind::kTimedOut); });
  }
  if (p_.cancel.can_cancel()) {
    cancel_registration_ = p_.cancel.on_cancel([self] { self->request_cancel(BindingErrorKind::kCancelled); });
  }
  p_.context.background->post([self] { self->start(); });
}

void CallBase::start() {
  lib().gate();
  bool cancelled_early = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (cancel_reason_) {
      // Cancelled before anything reached the core: nothing to release.
      phase_ = Phase::kCompleting;
      set_error(binding_error(*cancel_reason_));
      cancelled_early = true;
    }
  }
  if (cancelled_early) return finish();
  void* entry = lib().method_entry(p_.method);
  if (entry == nullptr) {
    set_error(binding_error(BindingErrorKind::kMissingExport, kMethodNames[p_.method]));
    return finish();
  }
  CallSetup setup{lib(), entry, *p_.core};
  Started started = p_.start(setup);
  if (!started) {
    set_error(std::move(started.error()));
    return finish();
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    future_ = *started;
    phase_ = Phase::kRunning;
    if (cancel_reason_) lib().future(p_.kind).cancel(future_);
  }
  poll();
}

void CallBase::poll() {
  // The continuation is parked before the poll, so a callback made inside
  // the poll export always finds it.
  const uint64_t h = continuation_handle_map().insert(shared_from_this());
  lib().future(p_.kind).poll(future_, &CallBase::resume_future_poll, h);
}

void CallBase::resume_future_poll(uint64_t handle, int8_t poll) {
  auto call = continuation_handle_map().remove(handle);
  if (!call) {
    std::printf("morva bindings: future continuation callback got an invalid handle %" PRIu64 "\n", handle);
    std::fflush(stdout);
    return;
  }
  std::shared_ptr<CallBase> c = std::move(*call);
  Executor& background = *c->p_.context.background;
  background.post([c = std::move(c), poll] { c->on_poll(poll); });
}

void CallBase::on_poll(int8_t result) {
  if (result != 0) return poll();
  complete();
}

void CallBase::complete() {
  BindingErrorKind cancelled_as = BindingErrorKind::kCancelled;
  {
    std::lock_guard<std::mutex> g(mu_);
    phase_ = Phase::kCompleting;
    if (cancel_reason_) cancelled_as = *cancel_reason_;
  }
  const FutureExports& f = lib().future(p_.kind);
  CallStatus status = fresh_status();
  RawResult raw = complete_raw(f, p_.kind, future_, &status);
  take_result(raw.buffer, raw.scalar, status, cancelled_as);
  f.free(future_);
  finish();
}

void CallBase::finish() {
  {
    std::lock_guard<std::mutex> g(mu_);
    phase_ = Phase::kDone;
  }
  if (timer_ != 0) p_.context.resume->cancel_timer(timer_);
  p_.cancel.unregister(cancel_registration_);
  auto self = shared_from_this();
  p_.context.resume->post([self] { self->waiter_.resume(); });
}

void CallBase::request_cancel(BindingErrorKind why) {
  std::lock_guard<std::mutex> g(mu_);
  if (phase_ == Phase::kCompleting || phase_ == Phase::kDone || cancel_reason_) return;
  cancel_reason_ = why;
  // Held across the cancel export so that complete() cannot free the future
  // in between; the core's callback never takes this lock.
  if (phase_ == Phase::kRunning) lib().future(p_.kind).cancel(future_);
}

bool valid_result_text(std::string_view text) { return support::json::is_utf8(text); }

std::optional<MorvaError> refuse_non_object(std::string_view json) {
  auto doc = support::json::parse_document(json, support::json::kSyncRecords);
  if (!doc || doc->is_object()) return std::nullopt;
  std::string found;
  if (doc->is_null()) {
    found = support::json::found_null();
  } else if (doc->is_boolean()) {
    found = support::json::found_bool(doc->get<bool>());
  } else if (doc->is_number_unsigned()) {
    found = support::json::found_integer(doc->get<uint64_t>());
  } else if (doc->is_number_integer()) {
    found = support::json::found_integer(doc->get<int64_t>());
  } else if (doc->is_number_float()) {
    found = support::json::found_float(doc->get<double>());
  } else if (doc->is_string()) {
    found = support::json::found_string(doc->get<std::string>());
  } else {
    found = support::json::found_sequence();
  }
  return MorvaError::other("serialization error: " +
                           support::json::invalid_type(found, "a JSON object").text());
}

support::Result<void, CallError> call_sync(const MorvaCore& core, size_t method,
                                           const std::function<support::Result<void, CallError>(CallSetup&)>& body) {
  CoreLibrary& lib = *core.library();
  lib.gate();
  void* entry = lib.method_entry(method);
  if (entry == nullptr) return support::fail(CallError(binding_error(BindingErrorKind::kMissingExport, kMethodNames[method])));
  CallSetup setup{lib, entry, core};
  return body(setup);
}

}  // namespace detail

}  // namespace morva::app::bindings
