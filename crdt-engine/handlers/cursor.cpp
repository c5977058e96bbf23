#include "sevo/handlers/cursor.h"

#include <sstream>

#include "support/utf8.h"
#include "support/varint.h"

namespace sevo {
namespace {

uint32_t zigzag(int32_t n) {
  return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
}
int32_t unzigzag(uint32_t n) { return static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1)); }

void put_leb(support::Bytes& out, uint64_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    out.push_back(v ? (b | 0x80) : b);
  } while (v);
}

// Bounded reader over the cursor bytes: every read checks what remains.
class Reader {
 public:
  explicit Reader(support::ByteView b) : b_(b) {}
  std::optional<uint8_t> byte() {
    if (pos_ >= b_.size()) return std::nullopt;
    return b_[pos_++];
  }
  // LEB128 of at most `max_bytes`, the last byte at most `last_max`.
  std::optional<uint64_t> leb(size_t max_bytes, uint8_t last_max) {
    uint64_t v = 0;
    for (size_t i = 0; i < max_bytes; ++i) {
      auto b = byte();
      if (!b) return std::nullopt;
      if (i + 1 == max_bytes && *b > last_max) return std::nullopt;
      v |= static_cast<uint64_t>(*b & 0x7F) << (7 * i);
      if ((*b & 0x80) == 0) return v;
    }
    return std::nullopt;
  }
  std::optional<uint64_t> u64() { return leb(10, 1); }
  std::optional<uint32_t> u32() {
    auto v = leb(5, 15);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
  }
  std::optional<int32_t> i32() {
    auto v = u32();
    if (!v) return std::nullopt;
    return unzigzag(*v);
  }
  std::optional<support::ByteView> take(uint64_t n) {
    if (n > b_.size() - pos_) return std::nullopt;
    support::ByteView v = b_.subspan(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return v;
  }

 private:
  support::ByteView b_;
  size_t pos_ = 0;
};

SevoError bad(std::string_view what) { return SevoError::decode_error("Decode cursor failed: " + std::string(what)); }

}  // namespace

std::string_view to_string(Side side) {
  switch (side) {
    case Side::Left:
      return "Left";
    case Side::Middle:
      return "Middle";
    case Side::Right:
      return "Right";
  }
  return "Left";
}

support::Bytes Cursor::encode() const {
  support::Bytes out;
  out.push_back(id ? 1 : 0);
  if (id) {
    put_leb(out, id->peer);
    put_leb(out, zigzag(id->counter));
  }
  if (container.is_root()) {
    put_leb(out, 0);
    std::string_view name = container.name().as_str();
    put_leb(out, name.size());
    out.insert(out.end(), name.begin(), name.end());
  } else {
    put_leb(out, 1);
    put_leb(out, container.peer());
    put_leb(out, zigzag(container.counter()));
  }
  out.push_back(container.container_type().declared_index());
  put_leb(out, static_cast<uint64_t>(static_cast<int>(side) + 1));
  put_leb(out, origin_pos);
  return out;
}

support::Result<Cursor, SevoError> Cursor::decode(support::ByteView bytes) {
  Reader in(bytes);
  Cursor c;
  auto has_id = in.byte();
  if (!has_id || *has_id > 1) return support::fail(bad("id presence"));
  if (*has_id == 1) {
    auto peer = in.u64();
    auto counter = in.i32();
    if (!peer || !counter) return support::fail(bad("id"));
    c.id = ID{*peer, *counter};
  }
  auto variant = in.u32();
  if (!variant || *variant > 1) return support::fail(bad("container variant"));
  if (*variant == 0) {
    auto len = in.u64();
    if (!len) return support::fail(bad("root name"));
    auto name = in.take(*len);
    if (!name) return support::fail(bad("root name"));
    std::string_view text(reinterpret_cast<const char*>(name->data()), name->size());
    if (!support::is_utf8(text)) return support::fail(bad("root name is not UTF-8"));
    auto kind = in.byte();
    if (!kind) return support::fail(bad("container kind"));
    c.container = ContainerID::root(InternalString(text), ContainerType::from_declared_index(*kind));
  } else {
    auto peer = in.u64();
    auto counter = in.i32();
    auto kind = in.byte();
    if (!peer || !counter || !kind) return support::fail(bad("container id"));
    c.container = ContainerID::normal(*peer, *counter, ContainerType::from_declared_index(*kind));
  }
  auto side = in.u32();
  if (!side || *side > 2) return support::fail(bad("side"));
  c.side = static_cast<Side>(static_cast<int>(*side) - 1);
  auto origin = in.u64();
  if (!origin) return support::fail(bad("origin position"));
  c.origin_pos = *origin;
  return c;
}

std::string Cursor::debug() const {
  std::ostringstream os;
  os << "Cursor { id: ";
  if (id) {
    os << "Some(" << id->to_string() << ")";
  } else {
    os << "None";
  }
  os << ", container: " << container.debug() << ", side: " << to_string(side) << ", origin_pos: " << origin_pos
     << " }";
  return os.str();
}

Cursor make_cursor(const ContainerID& container, uint64_t pos, uint64_t len, Side side, std::optional<ID> id_at) {
  Cursor c;
  c.container = container;
  if (len == 0) {
    c.side = side == Side::Middle ? Side::Left : side;
    c.origin_pos = 0;
  } else if (pos >= len) {
    c.side = Side::Right;
    c.origin_pos = len;
  } else {
    c.id = id_at;
    c.side = side;
    c.origin_pos = pos;
  }
  return c;
}

std::string_view message(CannotFindRelativePosition error) {
  switch (error) {
    case CannotFindRelativePosition::ContainerDeleted:
      return "Cannot find relative position. The container is deleted.";
    case CannotFindRelativePosition::HistoryCleared:
      return "Cannot find relative position. It may be that the given id is deleted and the relative history is "
             "cleared.";
    case CannotFindRelativePosition::IdNotFound:
      return "Cannot find relative position. The id is not found.";
  }
  return "";
}

}  // namespace sevo
