// History tokens come back from the editor: any text must open to a payload
// or be refused, within the size bound, without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/crdt/history_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::crdt::sevo_textkit_compat;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)open_history_json(kStructuralHistoryDomain, text);
  (void)open_mark_history_token(text);
  (void)check_mark_history_capability_id(text);
  return 0;
}
