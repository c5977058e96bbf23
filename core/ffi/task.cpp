#include "morva/ffi/task.h"

namespace morva::ffi {

thread_local PollContext* PollContext::current_ = nullptr;

}  // namespace morva::ffi
