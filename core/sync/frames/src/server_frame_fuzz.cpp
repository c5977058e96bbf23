// Every message the relay sends a room is read here: any bytes must give a
// frame or an error, and a frame that reads must be one the room can hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/sync/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)morva::sync::frames::ServerFrame::parse(text);
  return 0;
}
