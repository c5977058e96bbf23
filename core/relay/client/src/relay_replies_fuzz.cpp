// Replies of the relay's key roll and key epoch calls are read from bytes
// the relay chose: every input must read as the record or give an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/relay/client/relay_calls.h"

namespace {

template <class T>
void read_as(std::string_view text) {
  morva::relay::HttpReply reply{200, std::string(text)};
  (void)morva::relay::read_reply<T>(reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  read_as<morva::relay::KeyRollReply>(text);
  morva::relay::HttpReply reply{200, std::string(text)};
  (void)morva::relay::read_ok_response(reply);
  return 0;
}
