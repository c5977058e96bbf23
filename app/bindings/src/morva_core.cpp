#include "morva/app/bindings/morva_core.h"

#include "support/fatal.h"

namespace morva::app::bindings {

CallResult<std::shared_ptr<MorvaCore>> MorvaCore::create(std::shared_ptr<CoreLibrary> lib, CallContext context,
                                                         std::string_view db_path, std::string_view relay_url) {
  lib->gate();
  if (db_path.size() > kMaxCount || relay_url.size() > kMaxCount) {
    return support::fail(CallError(binding_error(BindingErrorKind::kValueTooLarge)));
  }
  OwnedCoreBuffer path(lib.get(), lib->buffer_from(support::as_bytes(db_path)));
  OwnedCoreBuffer relay(lib.get(), lib->buffer_from(support::as_bytes(relay_url)));
  CallStatus status = fresh_status();
  void* handle = lib->construct_fn()(path.release(), relay.release(), &status);
  auto checked = check_call_status(*lib, status, true);
  if (!checked) return support::fail(std::move(checked.error()));
  if (handle == nullptr) return support::fail(CallError(binding_error(BindingErrorKind::kUnexpectedNullPointer)));
  return adopt(std::move(lib), std::move(context), handle);
}

std::shared_ptr<MorvaCore> MorvaCore::adopt(std::shared_ptr<CoreLibrary> lib, CallContext context, void* handle) {
  support::check(context.background != nullptr && context.resume != nullptr,
                 "morva bindings: a core object needs a background and a resume executor");
  return std::shared_ptr<MorvaCore>(new MorvaCore(std::move(lib), std::move(context), handle));
}

std::shared_ptr<MorvaCore> MorvaCore::placeholder(std::shared_ptr<CoreLibrary> lib, CallContext context) {
  support::check(context.background != nullptr && context.resume != nullptr,
                 "morva bindings: a core object needs a background and a resume executor");
  return std::shared_ptr<MorvaCore>(new MorvaCore(std::move(lib), std::move(context), nullptr));
}

Lift<std::shared_ptr<MorvaCore>> MorvaCore::read(BufferReader& r, std::shared_ptr<CoreLibrary> lib,
                                                 CallContext context) {
  auto raw = r.read_int<uint64_t>();
  if (!raw) return support::fail(std::move(raw.error()));
  if (*raw == 0) return support::fail(binding_error(BindingErrorKind::kUnexpectedNullPointer));
  return adopt(std::move(lib), std::move(context), reinterpret_cast<void*>(static_cast<uintptr_t>(*raw)));
}

void MorvaCore::write(BufferWriter& w) const {
  w.put_int<uint64_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(clone_pointer())));
}

MorvaCore::~MorvaCore() {
  if (pointer_ == nullptr) return;
  lib_->gate();
  CallStatus status = fresh_status();
  lib_->free_core_fn()(pointer_, &status);
  if (status.code != 0) support::fatal("morva bindings: the core could not release its object");
}

void* MorvaCore::clone_pointer() const {
  lib_->gate();
  if (pointer_ == nullptr) support::fatal("morva bindings: a core call reached a placeholder core object");
  void* clone = lib_->clone_fn()(pointer_);
  if (clone == nullptr) support::fatal("morva bindings: the core could not clone its object handle");
  return clone;
}

}  // namespace morva::app::bindings
