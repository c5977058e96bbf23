#include "morva/ffi/observer.h"

#include <atomic>
#include <string>

#include "morva/ffi/call_buffer.h"
#include "morva/ffi/call_status.h"
#include "support/fatal.h"

namespace morva::ffi {

namespace {
// Written once by the application before any observer crosses, then only read.
std::atomic<const RemoteUpdateObserverVTable*> g_vtable{nullptr};
}  // namespace

const RemoteUpdateObserverVTable& observer_vtable() {
  const RemoteUpdateObserverVTable* t = g_vtable.load(std::memory_order_acquire);
  if (t == nullptr) support::fatal("morva core: RemoteUpdateObserver called before its function table was registered");
  return *t;
}

void check_observer_status(CallStatus& status) {
  if (status.code == kCallSuccess) return;
  if (status.code == kCallError) support::fatal("Callback interface method returned unexpected error");
  std::string message(support::as_chars(buffer_view(status.error_buf)));
  support::fatal("Callback interface failure: " + message);
}

}  // namespace morva::ffi

extern "C" MORVA_EXPORT void morva_lib_fn_init_callback_vtable_remoteupdateobserver(
    const RemoteUpdateObserverVTable* vtable) {
  morva::ffi::g_vtable.store(vtable, std::memory_order_release);
}
