// Lifts caller bytes as one of the interface's records (chosen by the first
// byte). A read either fails with a message or yields a value whose encoding
// is exactly the bytes read: the nested form has one spelling per value.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ffi/interface_records.h"
#include "support/fatal.h"

namespace {

using namespace morva::ffi;  // NOLINT: the fuzz target's whole vocabulary

template <class T>
void check_round_trip(support::ByteView bytes) {
  auto v = lift_bytes<T>(bytes);
  if (!v) {
    support::check(!v.error().message.empty(), "a failed lift has no message");
    return;
  }
  CallBuffer again = lower_value<T>(*v);
  support::ByteView out = buffer_view(again);
  bool same = out.size() == bytes.size() && std::equal(out.begin(), out.end(), bytes.begin());
  release_buffer(again);
  support::check(same, "a lifted record does not lower to the bytes it was read from");
}

using Checker = void (*)(support::ByteView);
#define MORVA_RECORD_CHECKER(Name) &check_round_trip<records::Name>,
const Checker kCheckers[] = {MORVA_FOR_EACH_RECORD(MORVA_RECORD_CHECKER)};
#undef MORVA_RECORD_CHECKER

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t which = data[0] % std::size(kCheckers);
  kCheckers[which](support::ByteView(data + 1, size - 1));
  return 0;
}
