// Order keys arrive in synced structure records: any two texts as bounds
// must give a key strictly between them or an error, never a stop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/crdt/order_key.h"
#include "support/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string_view a = input.substr(0, cut);
  const std::optional<std::string_view> b =
      cut == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(input.substr(cut + 1));
  for (auto lower : {std::optional<std::string_view>(a), std::optional<std::string_view>()}) {
    auto key = morva::crdt::frac::generate_key_between(lower, b);
    if (!key) continue;
    if ((lower && !(*lower < *key)) || (b && !(*key < *b))) support::fatal("order key outside its bounds");
  }
  return 0;
}
