#pragma once
// A stable cursor: a position in a text, list or movable list named by the
// element beside it, so that it keeps its meaning while other edits insert
// and delete before it. Page bodies keep cursors in their byte form.
//
// Byte form: id presence (0/1), then peer (LEB128) and zigzag counter;
// container variant (0 root, 1 normal), a root's name (length, UTF-8) or a
// normal id's peer and zigzag counter, then the kind byte in the declared
// kind order (0 Text ... 5 Counter, an unknown kind its own code); side + 1;
// origin position (LEB128).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sevo/common/container_id.h"
#include "sevo/common/error.h"
#include "sevo/common/id.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

enum class Side : int8_t { Left = -1, Middle = 0, Right = 1 };
std::string_view to_string(Side side);

struct Cursor {
  std::optional<ID> id;  // none for an empty container or the end
  ContainerID container = ContainerID::root("", ContainerType::Text);
  Side side = Side::Left;
  uint64_t origin_pos = 0;

  support::Bytes encode() const;
  // Reads one cursor from the start of `bytes`; trailing bytes are ignored.
  // DecodeError on a truncated or malformed record.
  static support::Result<Cursor, SevoError> decode(support::ByteView bytes);
  // Cursor { id: ..., container: ..., side: Right, origin_pos: 5 }
  std::string debug() const;

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The cursor a sequence of length `len` answers for `pos`: no id in an
// empty container (Middle turned into Left) or at the end; otherwise the
// element's id, which `id_at` must supply for pos < len.
Cursor make_cursor(const ContainerID& container, uint64_t pos, uint64_t len, Side side, std::optional<ID> id_at);

// Why a cursor could not be resolved to a position.
enum class CannotFindRelativePosition : uint8_t { ContainerDeleted = 0, HistoryCleared = 1, IdNotFound = 2 };
std::string_view message(CannotFindRelativePosition error);

}  // namespace sevo
