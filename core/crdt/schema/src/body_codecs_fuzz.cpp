// Body protocol records arrive from the editor: every reader must end in a
// record or an error for any text, nesting within its bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/crdt/body_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::crdt;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto node = read_body_text<BodyStructuralNodeSnapshot>(text)) (void)write_body_text(*node);
  (void)read_body_text<BodyProjectionV2Request>(text);
  (void)read_body_text<BodyStructuralAcquisitionRead>(text);
  (void)read_body_text<BodyEditorSelection>(text);
  return 0;
}
