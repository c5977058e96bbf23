// Reads arbitrary bytes as a series of internal diffs for a rich-text state
// (retains, text inserts, mark anchors, deletions) and applies them with and
// without events. Any diff must be applied or refused; the chunk tree must
// stay well formed either way.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sevo/richtext/richtext_state.h"
#include "support/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sevo;
  using richtext::AnchorType;
  using richtext::RichtextStateChunk;
  AppendOnlyBytes buf(1 << 16);
  buf.push_str("hello w\xC3\xB6rld \xF0\x9F\x98\x80 and more text");
  RichtextState state(ContainerIdx::from_index_and_type(1, ContainerType::Text), Configure().text_style_config);
  Counter next = 0;
  auto text = [&](size_t from, size_t to) {
    auto c = RichtextStateChunk::new_text(buf.slice(from, to), IdFull{1, static_cast<Lamport>(next), next});
    next += static_cast<Counter>(c.entity_len());
    return c;
  };
  (void)state.apply_diff(RichtextStateDiff::of({RichtextStateDiffItem::replace(text(0, buf.len()), {}, 0)}));
  std::vector<richtext::StyleOpRef> ops;
  for (uint32_t i = 0; i < 4; ++i) {
    ops.push_back(std::make_shared<richtext::StyleOp>(richtext::StyleOp{
        100 + i, 2, static_cast<Counter>(i), i % 2 ? "bold" : "link", true, richtext::TextStyleInfoFlag{static_cast<uint8_t>(0x80 | (i * 2))}}));
  }
  // Character boundaries of the buffer's text, for text slices.
  const size_t bounds[] = {0, 1, 2, 5, 7, 9, 11, 13, 17, 21};
  size_t i = 0;
  bool convert = false;
  while (i < size) {
    RichtextStateDiff diff;
    size_t items = 1 + data[i++] % 6;
    for (size_t k = 0; k < items && i + 1 < size; ++k, i += 2) {
      uint8_t kind = data[i] % 6, arg = data[i + 1];
      switch (kind) {
        case 0: diff.delta.push(RichtextStateDiffItem::retain(arg % 40)); break;
        case 1: {
          size_t a = bounds[arg % 9], b = bounds[arg % 9 + 1];
          diff.delta.push(RichtextStateDiffItem::replace(text(a, b), {}, arg >> 6));
          break;
        }
        case 2:
        case 3:
          diff.delta.push(RichtextStateDiffItem::replace(
              RichtextStateChunk::anchor(ops[arg % 4], kind == 2 ? AnchorType::Start : AnchorType::End), {}, 0));
          break;
        default: diff.delta.push(RichtextStateDiffItem::replace(RichtextStateChunk::new_empty(), {}, arg % 8)); break;
      }
    }
    if (convert) (void)state.apply_diff_and_convert(diff);
    else (void)state.apply_diff(diff);
    convert = !convert;
    if (state.is_built()) {
      std::string fault = state.core().check_invariants();
      if (!fault.empty()) support::fatal("chunk tree broken: " + fault);
    }
  }
  (void)state.to_text_diff();
  support::Bytes out;
  state.encode_snapshot(out);
  return 0;
}
