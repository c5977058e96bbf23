// Invite links arrive from other people: any text must give a link or an
// error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/relay/client/invite_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)morva::relay::parse_invite_link(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
