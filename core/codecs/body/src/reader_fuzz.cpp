// Fuzz target for the body protocol readers: the first byte picks a reader,
// the rest is its input. Any input must end in a record or an error, never a
// crash, a hang or unbounded memory; a record that reads must write a text
// that reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/codecs/body/comment_history.h"
#include "morva/codecs/body/conventions.h"
#include "morva/codecs/body/mark_history.h"
#include "morva/codecs/body/projection.h"
#include "morva/codecs/body/rich_edit.h"
#include "morva/codecs/body/schema.h"
#include "morva/codecs/body/structural.h"
#include "morva/codecs/body/structural_history.h"
#include "morva/codecs/body/versions.h"

namespace {

using namespace morva::codecs::body;

template <class T>
void round_trip(const json::Result<T>& first) {
  if (!first) {
    (void)trace_text(first.error());
    return;
  }
  const std::string text = write_body_text(*first);
  auto again = read_body_text<T>(text);
  if (!again || !(*again == *first)) __builtin_trap();
}

template <class T>
void check(std::string_view text) {
  round_trip(read_body_text<T>(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 13) {
    case 0: round_trip(read_rich_edit(text)); break;
    case 1: round_trip(read_body_comment_action(text)); break;
    case 2: round_trip(read_projection_v2_request(text)); break;
    case 3: (void)read_projection_v2_batch_request(text); break;
    case 4: round_trip(read_mark_spans(support::as_bytes(text))); break;
    case 5: round_trip(read_mark_history_payload(support::as_bytes(text))); break;
    case 6: round_trip(read_comment_history_payload(support::as_bytes(text))); break;
    case 7: round_trip(read_structural_history_payload(support::as_bytes(text))); break;
    case 8: {
      auto v = read_version_payload(text);
      if (!v) break;
      auto again = read_version_payload(write_version_payload(*v));
      if (!again || !(*again == *v)) __builtin_trap();
      break;
    }
    case 9: round_trip(read_block_snapshots(text)); break;
    case 10: check<BodyVersionEntry>(text); break;
    case 11: check<BodyStructuralAcquisitionRequest>(text); break;
    default: round_trip(read_raw_schema(text)); break;
  }
  return 0;
}
