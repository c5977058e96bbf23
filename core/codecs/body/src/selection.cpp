#include "morva/codecs/body/selection.h"

#include "morva/codecs/body/conventions.h"

namespace morva::codecs::body {

using json::kLenient;
using json::kStrict;
using json::required;
using json::struct_name;

const json::Record<BodyRichEditRange>& json_descriptor(std::type_identity<BodyRichEditRange>) {
  using T = BodyRichEditRange;
  static const json::Record<T> d(struct_name("BodyRichEditRange"), kLenient,
                                 {required<&T::handle>("handle"), required<&T::startUtf16>("startUtf16"),
                                  required<&T::lengthUtf16>("lengthUtf16")});
  return d;
}

const json::Record<BodyEditorSelection>& json_descriptor(std::type_identity<BodyEditorSelection>) {
  using T = BodyEditorSelection;
  static const json::Record<T> d(struct_name("BodyEditorSelection"), kLenient,
                                 {required<&T::handle>("handle"), required<&T::offsetUtf16>("offsetUtf16")});
  return d;
}

const json::Record<BodyStructuralSemanticSelectionRemap>& json_descriptor(
    std::type_identity<BodyStructuralSemanticSelectionRemap>) {
  using T = BodyStructuralSemanticSelectionRemap;
  static const json::Record<T> d(struct_name("BodyStructuralSemanticSelectionRemap"), kStrict,
                                 {required<&T::sourceHandle>("sourceHandle"),
                                  required<&T::destinationItem>("destinationItem"),
                                  required<&T::destinationPath>("destinationPath"),
                                  required<&T::offsetUtf16>("offsetUtf16")});
  return d;
}

const json::Record<BodyStructuralSemanticSelectionRangeRemap>& json_descriptor(
    std::type_identity<BodyStructuralSemanticSelectionRangeRemap>) {
  using T = BodyStructuralSemanticSelectionRangeRemap;
  static const json::Record<T> d(struct_name("BodyStructuralSemanticSelectionRangeRemap"), kStrict,
                                 {required<&T::start>("start"), required<&T::end>("end")});
  return d;
}

const json::Record<BodyStructuralHandleRemap>& json_descriptor(std::type_identity<BodyStructuralHandleRemap>) {
  using T = BodyStructuralHandleRemap;
  static const json::Record<T> d(struct_name("BodyStructuralHandleRemap"), kLenient,
                                 {required<&T::sourceHandle>("sourceHandle"),
                                  required<&T::destinationHandle>("destinationHandle")});
  return d;
}

json::Result<BodyEditorSelection> read_editor_selection(std::string_view text) {
  return read_body_text<BodyEditorSelection>(text);
}

}  // namespace morva::codecs::body
