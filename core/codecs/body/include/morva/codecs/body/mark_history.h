#pragma once
// Mark plans (read from rich-edit commands), the mark-history payload sealed
// into undo tokens, and MarkSpan, the stored form of a block's marks.
// Offsets and lengths count UTF-16 code units of one block's text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/body/marks.h"
#include "morva/codecs/body/selection.h"
#include "support/bytes.h"
#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

// ---- Mark plans (lenient; only read).

struct BodyMarkPlanSpan {
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  bool active = false;
  // Absent, null or left out of the array form: none.
  std::optional<BodyInlineMark> markOverride;
  friend bool operator==(const BodyMarkPlanSpan&, const BodyMarkPlanSpan&) = default;
};
const json::Record<BodyMarkPlanSpan>& json_descriptor(std::type_identity<BodyMarkPlanSpan>);

struct BodyMarkPlanBlock {
  std::string handle;
  std::string expectedText;
  std::vector<BodyMarkPlanSpan> spans;
  friend bool operator==(const BodyMarkPlanBlock&, const BodyMarkPlanBlock&) = default;
};
const json::Record<BodyMarkPlanBlock>& json_descriptor(std::type_identity<BodyMarkPlanBlock>);

// ---- Stored marks.

// One run of a block's text with every mark that covers it.
struct MarkSpan {
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  std::vector<BodyInlineMark> marks;
  friend bool operator==(const MarkSpan&, const MarkSpan&) = default;
};
const json::Record<MarkSpan>& json_descriptor(std::type_identity<MarkSpan>);

// Reads the MarkSpan list stored in a block's "_morva_marks_v1" attribute.
json::Result<std::vector<MarkSpan>> read_mark_spans(support::ByteView bytes);
// The compact JSON array of `spans`.
std::string write_mark_spans(const std::vector<MarkSpan>& spans);

// ---- Mark history (strict; written and read by the core only).

struct P3MarkHistorySpan {
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  std::string expectedText;
  std::vector<BodyInlineMark> expectedMarks;
  std::vector<BodyInlineMark> restoreMarks;
  friend bool operator==(const P3MarkHistorySpan&, const P3MarkHistorySpan&) = default;
};
const json::Record<P3MarkHistorySpan>& json_descriptor(std::type_identity<P3MarkHistorySpan>);

struct P3MarkHistoryBlock {
  std::string handle;
  std::vector<P3MarkHistorySpan> spans;
  friend bool operator==(const P3MarkHistoryBlock&, const P3MarkHistoryBlock&) = default;
};
const json::Record<P3MarkHistoryBlock>& json_descriptor(std::type_identity<P3MarkHistoryBlock>);

// Any version is read; the restore accepts only 1.
struct P3MarkHistoryPayload {
  uint32_t version = 1;
  std::string capabilityId;
  std::vector<P3MarkHistoryBlock> blocks;
  BodyEditorSelection selection;
  friend bool operator==(const P3MarkHistoryPayload&, const P3MarkHistoryPayload&) = default;
};
const json::Record<P3MarkHistoryPayload>& json_descriptor(std::type_identity<P3MarkHistoryPayload>);

// Reads the opened content of a mark-history token (a whole JSON text).
json::Result<P3MarkHistoryPayload> read_mark_history_payload(support::ByteView bytes);
std::string write_mark_history_payload(const P3MarkHistoryPayload& payload);

}  // namespace morva::codecs::body
