#include "sevo/common/value_size.h"

#include <bit>

namespace sevo {

size_t estimate_storage_size(const SevoValue& value) {
  switch (value.kind()) {
    case SevoValue::Kind::Null:
    case SevoValue::Kind::Bool:
      return 1;
    case SevoValue::Kind::Double:
      return 8;
    case SevoValue::Kind::I64: {
      const auto bits = static_cast<size_t>(std::bit_width(static_cast<uint64_t>(*value.as_i64())));
      return bits / 7 + 1;
    }
    case SevoValue::Kind::String:
      return value.as_string()->get().size() + 1;
    case SevoValue::Kind::Binary:
      return value.as_binary()->get().size() + 1;
    case SevoValue::Kind::List: {
      // Values are depth-bounded when built, so the recursion is too.
      size_t total = 3;
      for (const SevoValue& item : value.as_list()->get()) total += estimate_storage_size(item);
      return total;
    }
    case SevoValue::Kind::Map: {
      size_t total = 3;
      for (const auto& [key, item] : value.as_map()->get()) total += key.size() + estimate_storage_size(item) + 3;
      return total;
    }
    case SevoValue::Kind::Container:
      return 6;
  }
  return 1;
}

}  // namespace sevo
