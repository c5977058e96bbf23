#pragma once
// One container of a document's state, held either decoded or still as the
// bytes the container store keeps for it. Encoded bytes are decoded in two
// steps and only as far as a caller needs: the value part answers value
// reads, the state part is decoded when the state itself is needed. A
// wrapper that was never changed writes back the very bytes it came from.
//
// Encoded container: kind byte (Map 0, List 1, Text 2, Tree 3, MovableList 4,
// Counter 5, other codes unknown kinds), depth as LEB128, parent flag (0/1)
// and the parent id in compact form, then the body (value part, state part).
//
// A wrapper has no lock; it is reached only through the document state,
// whose mutex guards it.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sevo/changes/arena.h"
#include "sevo/kv_store/shared_bytes.h"
#include "sevo/state/state.h"

namespace sevo {

// What decoding a container needs besides its bytes.
struct DecodeContext {
  ContainerIdx idx;
  const Configure* config = nullptr;
  PeerID peer = 0;
};

class ContainerWrapper {
 public:
  // Wraps a decoded state; parent and depth come from the arena. Not flushed.
  ContainerWrapper(State state, const SharedArena& arena);
  // Parses only the header and keeps the bytes; flushed. A faulty header is
  // DecodeError "Decode container state failed".
  static support::Result<ContainerWrapper, SevoError> try_new_from_bytes(SharedBytes bytes);
  // The parent named by the header of encoded bytes.
  static support::Result<std::optional<ContainerID>, SevoError> decode_parent(ByteView bytes);

  // The encoded bytes: the stored ones for a lazy wrapper, fresh ones for a
  // decoded wrapper. Does not change `flushed`.
  SharedBytes encode() const;

  support::Result<void, SevoError> ensure_value_decoded(const DecodeContext& ctx);
  // On failure the wrapper stays as it was.
  support::Result<void, SevoError> ensure_state_decoded(const DecodeContext& ctx);
  support::Result<const State*, SevoError> get_state(const DecodeContext& ctx);
  // Any mutable access clears `flushed`.
  support::Result<State*, SevoError> get_state_mut(const DecodeContext& ctx);

  // ---- value reads (decode the value part at most) ----
  support::Result<SevoValue, SevoError> try_get_value(const DecodeContext& ctx);
  // The value without changing the wrapper.
  support::Result<SevoValue, SevoError> peek_value(const DecodeContext& ctx) const;
  // The reads below answer as for an empty container when the value part
  // cannot be decoded; try_get_value reports that error.
  size_t list_len(const DecodeContext& ctx);
  std::optional<SevoValue> list_get(const DecodeContext& ctx, size_t index);
  std::vector<SevoValue> list_values(const DecodeContext& ctx);
  size_t map_len(const DecodeContext& ctx);
  std::optional<SevoValue> map_get(const DecodeContext& ctx, std::string_view key);
  std::vector<InternalString> map_keys(const DecodeContext& ctx);
  std::vector<std::pair<InternalString, SevoValue>> map_entries(const DecodeContext& ctx);
  std::optional<size_t> text_unicode_len(const DecodeContext& ctx);
  std::optional<size_t> text_utf8_len(const DecodeContext& ctx);
  std::optional<size_t> text_utf16_len(const DecodeContext& ctx);

  // Whether the value is known to be empty without decoding anything more
  // (an unknown kind and an undecoded value part are never known empty).
  bool is_known_empty() const;

  bool is_decoded() const { return std::holds_alternative<State>(slot_); }
  bool is_value_decoded() const;
  // Length of the stored bytes of a lazy wrapper; none once decoded.
  std::optional<size_t> lazy_len() const;
  const State* decoded_state() const { return std::get_if<State>(&slot_); }

  ContainerType kind() const { return kind_; }
  size_t depth() const { return depth_; }
  const std::optional<ContainerID>& parent() const { return parent_; }
  bool flushed() const { return flushed_; }
  void set_flushed(bool f) { flushed_ = f; }

 private:
  struct TextValue {
    SevoValue text;
    size_t unicode = 0;
    size_t utf16 = 0;
  };
  struct MapCache {
    std::map<std::string, SevoValue> entries;  // by key bytes
    SevoValue map;                             // the same entries as a map value
  };
  using Cached = std::variant<std::monostate, SevoValue, TextValue, MapCache>;
  struct Lazy {
    size_t value_offset = 0;
    std::optional<size_t> state_offset;
    Cached value;
    SharedBytes bytes;
  };
  struct Header {
    ContainerType kind = ContainerType::Map;
    size_t depth = 0;
    std::optional<ContainerID> parent;
    size_t value_offset = 0;
  };
  static support::Result<Header, SevoError> parse_header(ByteView bytes);
  ContainerWrapper(Header h, SharedBytes bytes);

  std::variant<Lazy, State> slot_;
  std::optional<ContainerID> parent_;
  size_t depth_ = 0;
  ContainerType kind_ = ContainerType::Map;
  bool flushed_ = false;
};

}  // namespace sevo
