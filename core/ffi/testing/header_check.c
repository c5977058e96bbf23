/* The generated header is plain C: an application's bindings include it. */
#include "core/ffi/morva_core.h"

int morva_header_check_sizes(void) {
  CallStatus status = {0, {0, 0, 0}};
  RemoteUpdateObserverVTable table = {0};
  ForeignByteSlice slice = {0, 0};
  (void)table;
  (void)slice;
  return (int)sizeof(CallBuffer) + status.code + MORVA_CONTRACT_VERSION;
}
