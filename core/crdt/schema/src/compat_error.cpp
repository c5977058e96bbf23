#include "morva/crdt/compat_error.h"

namespace morva::crdt::sevo_textkit_compat {

std::string SevoTextKitCompatError::text() const {
  const std::string p = "sevo textkit: ";
  switch (kind_) {
    case Kind::kBody:
      return detail_;
    case Kind::kUnknownBlockHandle:
      return p + "unknown block handle `" + detail_ + "`";
    case Kind::kNotEditableBlockHandle:
      return p + "`" + detail_ + "` is not an editable block handle";
    case Kind::kStaleStateVector:
      return p + "stale state vector";
    case Kind::kStaleRevision:
      return p + "stale revision";
    case Kind::kIncompleteExpectation:
      return p + "expected state vector and revision must be supplied together";
    case Kind::kInvalidProjectionBounds:
      return p + "invalid projection bounds";
    case Kind::kInvalidRichEdit:
      return p + "invalid rich edit `" + detail_ + "`";
    case Kind::kUnsupportedRichEdit:
      return p + "unsupported rich edit `" + detail_ + "` in the fast Sevo adapter";
    case Kind::kMalformedPersistedMarks:
      return p + "malformed persisted marks: " + detail_;
    case Kind::kInvalidStructuralHistoryToken:
      return p + "invalid structural history token";
    case Kind::kStructuralHistoryTokenConsumed:
      return p + "structural history token has already been consumed";
    case Kind::kStructuralHistoryMismatch:
      return p + "structural history no longer matches this document";
    case Kind::kMessage:
      return p + detail_;
    case Kind::kSchemaContentMismatch:
      return p + "children do not match schema-v1 content expression for " + detail_;
  }
  return p;
}

std::string compat_error_message(const SevoTextKitCompatError& e) {
  return "Sevo TextKit compatibility error: " + e.text();
}

}  // namespace morva::crdt::sevo_textkit_compat
