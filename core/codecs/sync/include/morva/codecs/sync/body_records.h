#pragma once
// Small records and enum readers of the page-body protocol that cross the
// call interface: comment actions, column-layout choices, structural
// variant names, block kinds, owner clones, the duplicate policy, block
// identifiers in their accepted text forms, and the block attribute values
// and selection kinds read inside block snapshots and edits.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morva/codecs/sync/json_io.h"

namespace morva::codecs {

// ---- Comment actions: internally tagged by "type"; the members of each
// data variant are a closed set.

struct BodyCommentReply {
  std::string commentId;
  std::string authorPub;
  std::string body;
  int64_t createdAt = 0;
  friend bool operator==(const BodyCommentReply&, const BodyCommentReply&) = default;
};
inline const json::Record<BodyCommentReply>& json_descriptor(std::type_identity<BodyCommentReply>) {
  using R = BodyCommentReply;
  static const json::Record<R> d(json::variant_name("BodyCommentAction", "Reply"), json::kStrict,
                                 {json::required<&R::commentId>("commentId"), json::required<&R::authorPub>("authorPub"),
                                  json::required<&R::body>("body"), json::required<&R::createdAt>("createdAt")});
  return d;
}

struct BodyCommentResolve {
  int64_t resolvedAt = 0;
  friend bool operator==(const BodyCommentResolve&, const BodyCommentResolve&) = default;
};
inline const json::Record<BodyCommentResolve>& json_descriptor(std::type_identity<BodyCommentResolve>) {
  static const json::Record<BodyCommentResolve> d(json::variant_name("BodyCommentAction", "Resolve"), json::kStrict,
                                                   {json::required<&BodyCommentResolve::resolvedAt>("resolvedAt")});
  return d;
}

// Carries nothing: other members beside its tag are ignored.
struct BodyCommentReopen {
  friend bool operator==(const BodyCommentReopen&, const BodyCommentReopen&) = default;
};

struct BodyCommentDeleteOwn {
  std::string commentId;
  std::string actorPub;
  friend bool operator==(const BodyCommentDeleteOwn&, const BodyCommentDeleteOwn&) = default;
};
inline const json::Record<BodyCommentDeleteOwn>& json_descriptor(std::type_identity<BodyCommentDeleteOwn>) {
  static const json::Record<BodyCommentDeleteOwn> d(json::variant_name("BodyCommentAction", "DeleteOwn"), json::kStrict,
                                                     {json::required<&BodyCommentDeleteOwn::commentId>("commentId"),
                                                      json::required<&BodyCommentDeleteOwn::actorPub>("actorPub")});
  return d;
}

using BodyCommentAction = std::variant<BodyCommentReply, BodyCommentResolve, BodyCommentReopen, BodyCommentDeleteOwn>;
inline const json::TaggedEnum<BodyCommentAction>& json_descriptor(std::type_identity<BodyCommentAction>) {
  static const json::TaggedEnum<BodyCommentAction> d("BodyCommentAction", "type",
                                                     {"reply", "resolve", "reopen", "deleteOwn"});
  return d;
}

// ---- Unit enums read by name.

enum class BodyColumnLayoutSide : uint8_t { kLeft, kRight };
inline const json::NameEnum<BodyColumnLayoutSide>& json_descriptor(std::type_identity<BodyColumnLayoutSide>) {
  static const json::NameEnum<BodyColumnLayoutSide> d(
      "BodyColumnLayoutSide", {{"left", BodyColumnLayoutSide::kLeft}, {"right", BodyColumnLayoutSide::kRight}});
  return d;
}

enum class BodyColumnLayoutMode : uint8_t { kWrapTarget, kAppendColumn };
inline const json::NameEnum<BodyColumnLayoutMode>& json_descriptor(std::type_identity<BodyColumnLayoutMode>) {
  static const json::NameEnum<BodyColumnLayoutMode> d(
      "BodyColumnLayoutMode",
      {{"wrapTarget", BodyColumnLayoutMode::kWrapTarget}, {"appendColumn", BodyColumnLayoutMode::kAppendColumn}});
  return d;
}

enum class BlockKind : uint8_t { kParagraph };
inline const json::NameEnum<BlockKind>& json_descriptor(std::type_identity<BlockKind>) {
  static const json::NameEnum<BlockKind> d("BlockKind", {{"paragraph", BlockKind::kParagraph}});
  return d;
}

// How a duplication treats content owned outside the copied blocks.
enum class BodyStructuralDuplicateExternalPolicy : uint8_t { kReject, kCloneOwned };
inline const json::NameEnum<BodyStructuralDuplicateExternalPolicy>& json_descriptor(
    std::type_identity<BodyStructuralDuplicateExternalPolicy>) {
  static const json::NameEnum<BodyStructuralDuplicateExternalPolicy> d(
      "BodyStructuralDuplicateExternalPolicy", {{"reject", BodyStructuralDuplicateExternalPolicy::kReject},
                                                {"cloneOwned", BodyStructuralDuplicateExternalPolicy::kCloneOwned}});
  return d;
}

// ---- Variant names of tagged body records whose members another reader
// reads: a JSON string matched exactly; the result is the position.

class VariantNames {
 public:
  explicit VariantNames(std::vector<std::string_view> names);
  // Fails with the unknown-variant error listing every name, or with the
  // invalid-type error against "variant identifier" for a non-string.
  json::Result<size_t> read(json::Source& s) const;
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  std::vector<std::string_view> names_;
  std::string list_;
};

// "targetGuard", "insertionGuard", "parentGuard", "subtreeSnapshot".
const VariantNames& body_structural_acquisition_read_names();
// "bold", "italic", "code", "underline", "strike", "link", "textColor",
// "textHighlight", "comment".
const VariantNames& body_inline_mark_names();
// "element", "text".
const VariantNames& body_structural_node_snapshot_names();

// ---- Owner clones of the structural history.

struct BodyStructuralHandleRemap {
  std::string sourceHandle;
  std::string destinationHandle;
  friend bool operator==(const BodyStructuralHandleRemap&, const BodyStructuralHandleRemap&) = default;
};
inline const json::Record<BodyStructuralHandleRemap>& json_descriptor(std::type_identity<BodyStructuralHandleRemap>) {
  using R = BodyStructuralHandleRemap;
  static const json::Record<R> d(json::struct_name("BodyStructuralHandleRemap"), json::kLenient,
                                 {json::required<&R::sourceHandle>("sourceHandle"),
                                  json::required<&R::destinationHandle>("destinationHandle")});
  return d;
}

struct BodyStructuralExternalOwnerClone {
  std::string nodeKind;
  std::string identityAttribute;
  std::string sourceOwnerId;
  std::string destinationOwnerId;
  std::string sourceHandle;
  std::string destinationHandle;
  friend bool operator==(const BodyStructuralExternalOwnerClone&, const BodyStructuralExternalOwnerClone&) = default;
};
inline const json::Record<BodyStructuralExternalOwnerClone>& json_descriptor(
    std::type_identity<BodyStructuralExternalOwnerClone>) {
  using C = BodyStructuralExternalOwnerClone;
  static const json::Record<C> d(
      json::struct_name("BodyStructuralExternalOwnerClone"), json::kStrict,
      {json::required<&C::nodeKind>("nodeKind"), json::required<&C::identityAttribute>("identityAttribute"),
       json::required<&C::sourceOwnerId>("sourceOwnerId"), json::required<&C::destinationOwnerId>("destinationOwnerId"),
       json::required<&C::sourceHandle>("sourceHandle"), json::required<&C::destinationHandle>("destinationHandle")});
  return d;
}

// Both lists empty when absent; written with each list only when it is not
// empty, so two empty lists give {}.
struct SevoStructuralHistoryOwnerClones {
  std::vector<BodyStructuralExternalOwnerClone> clones;
  std::vector<BodyStructuralHandleRemap> remaps;
  friend bool operator==(const SevoStructuralHistoryOwnerClones&, const SevoStructuralHistoryOwnerClones&) = default;
};
inline const json::Record<SevoStructuralHistoryOwnerClones>& json_descriptor(
    std::type_identity<SevoStructuralHistoryOwnerClones>) {
  using O = SevoStructuralHistoryOwnerClones;
  static const json::Record<O> d(json::struct_name("SevoStructuralHistoryOwnerClones"), json::kStrict,
                                 {json::defaulted<&O::clones>("clones").omitted_when_empty(),
                                  json::defaulted<&O::remaps>("remaps").omitted_when_empty()});
  return d;
}

// ---- Block identifiers.

// A block id text that is none of the accepted UUID forms; keeps the text
// unchanged.
struct InvalidBlockUuid {
  std::string text;
  // "invalid block UUID `<text>`".
  std::string display() const;
  friend bool operator==(const InvalidBlockUuid&, const InvalidBlockUuid&) = default;
};

// Reads a block id in the simple (32 digits), hyphenated (36), braced (38)
// or URN (45, lower-case "urn:uuid:") form, digits of either case, and
// returns its canonical text: 36 lower-case characters with hyphens. The
// byte length alone picks the form; nothing is trimmed.
support::Result<std::string, InvalidBlockUuid> parse_block_id(std::string_view text);

// ---- Block attribute values and selection kinds.

// One scalar attribute of a block, tried in this order when read: null,
// boolean, signed 64-bit integer, any other number, text.
using BlockAttrValue = std::variant<std::monostate, bool, int64_t, double, std::string>;
// Attributes by name in byte order; a name given twice keeps the later
// value.
using BlockAttrMap = std::map<std::string, BlockAttrValue>;

// The kind of a replace-range-with-subtrees selection: "caret" 0, "range"
// 1, "node" 2, or that number itself.
json::Result<size_t> match_selection_kind(json::Source& s);

}  // namespace morva::codecs

// The attribute value is a variant of library types only, so its
// descriptor is found here rather than beside it.
template <>
struct support::json::DescriptorOf<morva::codecs::BlockAttrValue> {
  static const Untagged<morva::codecs::BlockAttrValue>& get() {
    static const Untagged<morva::codecs::BlockAttrValue> d("BlockAttrValue");
    return d;
  }
};
