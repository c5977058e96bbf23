#pragma once
// How a block of stored bytes is compressed: the sorted-table files write the
// code as one byte, and a document's configuration names it.
#include <cstdint>

namespace sevo {

enum class CompressionType : uint8_t { kNone = 0, kLz4 = 1 };

}  // namespace sevo
