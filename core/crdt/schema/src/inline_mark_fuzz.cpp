// Marks arrive from the editor and from stored spans: reading, validating
// (URL parsing included) and reading stored spans must end in a value or an
// error for any input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "morva/crdt/mark_spans.h"
#include "morva/crdt/mark_validation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::crdt;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto mark = read_mark(text)) (void)sevo_textkit_compat::validate_inline_mark(*mark);
  (void)sevo_textkit_compat::validate_inline_mark(marks::Link{.href = text});
  (void)sevo_textkit_compat::read_mark_spans({{std::string(sevo_textkit_compat::kMarksKey), text}});
  return 0;
}
