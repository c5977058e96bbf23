#pragma once
// Records that point at places in one page body: text ranges, the editor's
// caret, where a selection lands after a structural replacement, and block
// handle remaps. They check form and types only; whether a handle or offset
// fits the body is decided where they are applied.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

// A span of text inside one block (UTF-16 code units).
struct BodyRichEditRange {
  std::string handle;
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  friend bool operator==(const BodyRichEditRange&, const BodyRichEditRange&) = default;
};
const json::Record<BodyRichEditRange>& json_descriptor(std::type_identity<BodyRichEditRange>);

// A caret inside one block.
struct BodyEditorSelection {
  std::string handle;
  uint32_t offsetUtf16 = 0;
  friend bool operator==(const BodyEditorSelection&, const BodyEditorSelection&) = default;
};
const json::Record<BodyEditorSelection>& json_descriptor(std::type_identity<BodyEditorSelection>);

// Where one point of a selection lands in a structural replacement: the
// replacement item, the child path below its root, the offset there.
struct BodyStructuralSemanticSelectionRemap {
  std::string sourceHandle;
  uint32_t destinationItem = 0;
  std::vector<uint32_t> destinationPath;
  uint32_t offsetUtf16 = 0;
  friend bool operator==(const BodyStructuralSemanticSelectionRemap&,
                         const BodyStructuralSemanticSelectionRemap&) = default;
};
const json::Record<BodyStructuralSemanticSelectionRemap>& json_descriptor(
    std::type_identity<BodyStructuralSemanticSelectionRemap>);

struct BodyStructuralSemanticSelectionRangeRemap {
  BodyStructuralSemanticSelectionRemap start;
  BodyStructuralSemanticSelectionRemap end;
  friend bool operator==(const BodyStructuralSemanticSelectionRangeRemap&,
                         const BodyStructuralSemanticSelectionRangeRemap&) = default;
};
const json::Record<BodyStructuralSemanticSelectionRangeRemap>& json_descriptor(
    std::type_identity<BodyStructuralSemanticSelectionRangeRemap>);

// A block's handle before a structural edit and the handle of the block that
// took its place.
struct BodyStructuralHandleRemap {
  std::string sourceHandle;
  std::string destinationHandle;
  friend bool operator==(const BodyStructuralHandleRemap&, const BodyStructuralHandleRemap&) = default;
};
const json::Record<BodyStructuralHandleRemap>& json_descriptor(std::type_identity<BodyStructuralHandleRemap>);

// Reads one caret from complete JSON text.
json::Result<BodyEditorSelection> read_editor_selection(std::string_view text);

}  // namespace morva::codecs::body
