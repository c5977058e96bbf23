#include "morva/app/bindings/core_library.h"

#include <dlfcn.h>

#include "morva/app/bindings/codec.h"
#include "morva/app/bindings/observer.h"
#include "support/bytes.h"
#include "support/fatal.h"

namespace morva::app::bindings {

namespace {

class DlSymbols final : public SymbolSource {
 public:
  explicit DlSymbols(void* handle) : handle_(handle) {}
  // The library stays loaded for the life of the process: the core's
  // threads and the registered observer table may outlive any owner.
  ~DlSymbols() override = default;
  void* find(const char* name) override { return dlsym(handle_, name); }

 private:
  void* handle_;
};

std::atomic<CoreLibrary*> g_observer_library{nullptr};

constexpr const char* kKindSuffix[kCompletionKinds] = {"void", "buffer", "i8", "u32", "u64", "i64"};

}  // namespace

CoreLibrary* observer_library() { return g_observer_library.load(std::memory_order_acquire); }

support::Result<std::shared_ptr<CoreLibrary>, std::string> CoreLibrary::open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return support::fail("cannot load the core library " + path + ": " + (why ? why : "unknown failure"));
  }
  return load(std::make_unique<DlSymbols>(handle));
}

support::Result<std::shared_ptr<CoreLibrary>, std::string> CoreLibrary::load(std::unique_ptr<SymbolSource> symbols) {
  std::shared_ptr<CoreLibrary> lib(new CoreLibrary(std::move(symbols)));
  auto ok = lib->resolve();
  if (!ok) return support::fail(std::move(ok.error()));
  return lib;
}

support::Result<void, std::string> CoreLibrary::resolve() {
  std::string missing;
  auto need = [&](const std::string& name) {
    void* p = symbols_->find(name.c_str());
    if (p == nullptr) missing += (missing.empty() ? "" : ", ") + name;
    return p;
  };
  from_bytes_ = reinterpret_cast<decltype(from_bytes_)>(need("ffi_morva_lib_buffer_from_bytes"));
  buffer_free_ = reinterpret_cast<decltype(buffer_free_)>(need("ffi_morva_lib_buffer_free"));
  contract_version_ = reinterpret_cast<decltype(contract_version_)>(need("ffi_morva_lib_contract_version"));
  init_vtable_ = reinterpret_cast<decltype(init_vtable_)>(
      need("morva_lib_fn_init_callback_vtable_remoteupdateobserver"));
  for (size_t i = 0; i < kInterfaceItemCount; ++i) {
    checksums_[i] = reinterpret_cast<uint16_t (*)()>(need(kInterfaceItems[i].export_name));
  }
  for (size_t k = 0; k < kCompletionKinds; ++k) {
    const std::string s = kKindSuffix[k];
    FutureExports& f = futures_[k];
    f.poll = reinterpret_cast<decltype(f.poll)>(need("ffi_morva_lib_future_poll_" + s));
    f.cancel = reinterpret_cast<decltype(f.cancel)>(need("ffi_morva_lib_future_cancel_" + s));
    f.free = reinterpret_cast<decltype(f.free)>(need("ffi_morva_lib_future_free_" + s));
    f.complete = need("ffi_morva_lib_future_complete_" + s);
  }
  construct_ = reinterpret_cast<ConstructFn>(need(kConstructorExport));
  clone_ = reinterpret_cast<CloneFn>(need("morva_lib_fn_clone_morvacore"));
  free_core_ = reinterpret_cast<FreeCoreFn>(need("morva_lib_fn_free_morvacore"));
  for (size_t i = 0; i < kMethodCount; ++i) methods_[i] = symbols_->find(kMethodExports[i]);
  if (!missing.empty()) return support::fail("the core library lacks exports: " + missing);
  return {};
}

InterfaceCheckResult CoreLibrary::run_check() {
  // The exports are called directly: the gate is what is being computed.
  if (contract_version_() != kContractVersion) return InterfaceCheckResult::kContractMismatch;
  for (size_t i = 0; i < kInterfaceItemCount; ++i) {
    if (checksums_[i]() != kInterfaceItems[i].checksum) return InterfaceCheckResult::kChecksumMismatch;
  }
  g_observer_library.store(this, std::memory_order_release);
  init_vtable_(&observer_function_table());
  return InterfaceCheckResult::kPassed;
}

InterfaceCheckResult CoreLibrary::check_interface() {
  std::call_once(check_once_, [this] { check_result_.store(static_cast<uint8_t>(run_check())); });
  return static_cast<InterfaceCheckResult>(check_result_.load());
}

void CoreLibrary::gate() {
  switch (check_interface()) {
    case InterfaceCheckResult::kPassed:
      return;
    case InterfaceCheckResult::kContractMismatch:
      support::fatal(
          "morva bindings: the contract version of the core's call interface does not match the "
          "application's; clean and rebuild the project");
    case InterfaceCheckResult::kChecksumMismatch:
      support::fatal(
          "morva bindings: an interface checksum of the core's call interface does not match the "
          "application's; clean and rebuild the project");
  }
}

CallBuffer CoreLibrary::buffer_from(support::ByteView bytes) {
  gate();
  if (bytes.size() > kMaxCount) support::fatal("morva bindings: a buffer longer than the call interface carries");
  CallStatus st = fresh_status();
  CallBuffer b = from_bytes_(ForeignByteSlice{static_cast<int32_t>(bytes.size()), bytes.data()}, &st);
  if (st.code != 0) support::fatal("morva bindings: the core could not create a buffer");
  return b;
}

void CoreLibrary::buffer_free(CallBuffer b) {
  gate();
  CallStatus st = fresh_status();
  buffer_free_(b, &st);
  if (st.code != 0) support::fatal("morva bindings: the core could not release a buffer");
}

OwnedCoreBuffer& OwnedCoreBuffer::operator=(OwnedCoreBuffer&& o) noexcept {
  if (this != &o) {
    reset();
    lib_ = o.lib_;
    wipe_ = o.wipe_;
    b_ = o.release();
  }
  return *this;
}

void OwnedCoreBuffer::reset() {
  CallBuffer b = release();
  if (lib_ == nullptr || (b.data == nullptr && b.capacity == 0)) return;
  if (wipe_ && b.data != nullptr) support::secure_zero(b.data, static_cast<size_t>(b.length));
  lib_->buffer_free(b);
}

Lift<MorvaError> lift_morva_error(support::ByteView bytes) {
  BufferReader r(bytes);
  auto n = read_enum_case(r, 6);
  if (!n) return support::fail(std::move(n.error()));
  MorvaError e{static_cast<MorvaError::Kind>(*n), {}};
  if (e.kind == MorvaError::Kind::kOther) {
    auto m = Codec<std::string>::read(r);
    if (!m) return support::fail(std::move(m.error()));
    e.message = std::move(*m);
  }
  if (r.has_remaining()) return support::fail(binding_error(BindingErrorKind::kIncompleteData));
  return e;
}

support::Result<void, CallError> check_call_status(CoreLibrary& lib, CallStatus& status, bool expects_error,
                                                   BindingErrorKind cancelled_as) {
  // The error buffer goes back to the core whatever the code says, also
  // when it cannot be read.
  OwnedCoreBuffer error(&lib, status.error_buf);
  status.error_buf = CallBuffer{0, 0, nullptr};
  switch (static_cast<uint8_t>(status.code)) {
    case 0:
      return {};
    case 1: {
      if (!expects_error) return support::fail(CallError(binding_error(BindingErrorKind::kUnexpectedCallError)));
      auto e = lift_morva_error(error.bytes());
      if (!e) return support::fail(CallError(std::move(e.error())));
      return support::fail(CallError(std::move(*e)));
    }
    case 2: {
      std::string message(support::as_chars(error.bytes()));
      if (message.empty()) message = kDefaultPanicMessage;
      return support::fail(CallError(binding_error(BindingErrorKind::kCorePanic, std::move(message))));
    }
    case 3:
      return support::fail(CallError(binding_error(cancelled_as)));
    default:
      return support::fail(CallError(binding_error(BindingErrorKind::kUnexpectedCallStatusCode,
                                                   "code " + std::to_string(status.code))));
  }
}

}  // namespace morva::app::bindings
