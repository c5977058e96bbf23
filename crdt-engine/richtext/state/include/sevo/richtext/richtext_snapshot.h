#pragma once
// The rich-text container's share of a fast snapshot: the text as its value,
// then a peer table, the chunks and anchors as four delta-run-length columns
// of spans, the style keys and the marks. Decoding yields a flat loader; the
// chunk tree is built from it in one pass when the state is first used.
#include <cstdint>
#include <string>
#include <map>
#include <utility>
#include <vector>

#include "sevo/common/error.h"
#include "sevo/common/value.h"
#include "sevo/richtext/richtext_tree.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo::richtext {

inline constexpr const char* kDecodeRichtextContext = "Decode richtext state failed";

// A style whose anchors sit at entity `start` (Start) and `end` - 1 (End).
struct LoadedStyleRange {
  StyleOpRef op;
  uint64_t start = 0;
  uint64_t end = 0;
};

// Chunks in document order, as a decode or append-only diffs produced them.
class RichtextStateLoader {
 public:
  // Appends one chunk. An End anchor must follow its Start anchor (the
  // decoder checks this before pushing; the program stops otherwise).
  void push(RichtextStateChunk chunk);

  const std::vector<RichtextStateChunk>& elements() const { return elements_; }
  const std::vector<LoadedStyleRange>& style_ranges() const { return style_ranges_; }
  bool has_anchors() const { return !style_ranges_.empty() || !start_anchor_pos_.empty(); }
  bool has_pending_start(ID id) const { return start_anchor_pos_.count(id) != 0; }
  uint64_t entity_len() const { return entity_len_; }
  bool empty() const { return elements_.empty(); }
  // The text of all text chunks.
  std::string text() const;

  // Builds the chunk tree in one pass and records every style.
  RichtextState into_state() &&;

 private:
  std::vector<RichtextStateChunk> elements_;
  std::vector<LoadedStyleRange> style_ranges_;
  std::map<ID, uint64_t> start_anchor_pos_;  // pending Start anchors by op id
  uint64_t entity_len_ = 0;
};

// Appends the value (the text) and the state bytes of these chunks.
// Requires: no empty text chunk (the program stops otherwise).
void encode_richtext_snapshot(const std::vector<RichtextStateChunk>& chunks, support::Bytes& out);

// Reads the value part: the text as a string value, and the bytes after it.
support::Result<std::pair<SevoValue, support::ByteView>, SevoError> decode_richtext_value(support::ByteView bytes);

// Reads the state part against the decoded value. Every failure is a
// DecodeError beginning "Decode richtext state failed"; nothing the bytes
// claim is reserved beyond what the bytes can hold.
support::Result<RichtextStateLoader, SevoError> decode_richtext_state(const SevoValue& value,
                                                                     support::ByteView state_bytes);

}  // namespace sevo::richtext
