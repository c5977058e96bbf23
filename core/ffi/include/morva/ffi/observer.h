#pragma once
// The application's observer as the core sees it: a registered table of C
// functions and, per observer handle, a proxy that calls through that table.
// The generated RemoteUpdateObserverProxy adds one member per operation.
#include <cstdint>

#include "core/ffi/morva_core.h"

namespace morva::ffi {

// The registered table, or a fatal stop when none was ever registered.
const RemoteUpdateObserverVTable& observer_vtable();

// Ends the calling task (the process) unless the observer left `status` at
// success: code 1 is "Callback interface method returned unexpected error",
// any other code "Callback interface failure: " + the error buffer's text.
void check_observer_status(CallStatus& status);

}  // namespace morva::ffi
