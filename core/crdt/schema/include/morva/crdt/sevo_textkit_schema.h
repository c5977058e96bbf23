#pragma once
// The editor node schema ("schema-v1") and the storage of block attributes.
//
// The index of node kinds is built once per process from the embedded
// document (schema_document.h) and never changes; references handed out stay
// valid for the life of the process and are read without locks.
//
// Public attributes are what the editor sees (name -> JSON value, checked
// against the kind's schema entry); stored attributes are the flat scalar map
// of a body block. Arrays and objects travel as JSON "sidecar" texts under
// private keys; keys beginning with "_morva_" belong to the compatibility
// layer and are never public.
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crdt/schema_document.h"
#include "morva/crdt/sevo_body.h"
#include "support/json/document.h"
#include "support/result.h"

namespace morva::crdt::sevo_textkit_schema {

using Json = support::json::Document;
using PublicAttrs = std::map<std::string, Json>;
using sevo_body::BlockAttrValue;
using sevo_body::StoredAttrs;

enum class ContentRepeat : uint8_t { kOne, kOneOrMore, kZeroOrMore };

struct ContentTerm {
  std::vector<std::string> alternatives;  // node kinds or group names
  ContentRepeat repeat = ContentRepeat::kOne;
};

struct ContentRule {
  enum class Kind : uint8_t { kNoContent, kTerms, kUnparsable };
  Kind kind = Kind::kNoContent;
  std::vector<ContentTerm> terms;  // non-empty exactly for kTerms
};

enum class ContentModel : uint8_t { kText, kContainer, kAtom };

struct AttributeSchema {
  std::string name;
  Json default_value;  // null where there is no default
};

struct NodeSchema {
  std::string kind;
  ContentRule content;
  std::map<std::string, AttributeSchema> attributes;
  std::set<std::string> groups;
  bool is_inline = false;
  bool atom = false;
  ContentModel content_model = ContentModel::kContainer;
};

using SchemaIndex = std::map<std::string, NodeSchema, std::less<>>;

// The error of schema checks and attribute storage.
class SevoTextKitSchemaError {
 public:
  enum class Kind : uint8_t {
    kUnknownNodeKind,           // kind
    kUnknownAttribute,          // kind, attribute
    kPrivateAttributeReserved,  // key
    kInvalidAttributeType,      // kind, attribute
    kUnrepresentableScalar,     // attribute
    kMalformedSidecarKey,       // stored key
    kMalformedSidecarValue,     // attribute
    kSidecarCollision,          // attribute
    kSidecarNotContainer,       // attribute
    kContentMismatch,           // kind
  };

  static SevoTextKitSchemaError unknown_node_kind(std::string_view kind);
  static SevoTextKitSchemaError unknown_attribute(std::string_view kind, std::string_view attribute);
  static SevoTextKitSchemaError private_attribute_reserved(std::string_view key);
  static SevoTextKitSchemaError invalid_attribute_type(std::string_view kind, std::string_view attribute);
  static SevoTextKitSchemaError unrepresentable_scalar(std::string_view attribute);
  static SevoTextKitSchemaError malformed_sidecar_key(std::string_view key);
  static SevoTextKitSchemaError malformed_sidecar_value(std::string_view attribute);
  static SevoTextKitSchemaError sidecar_collision(std::string_view attribute);
  static SevoTextKitSchemaError sidecar_not_container(std::string_view attribute);
  static SevoTextKitSchemaError content_mismatch(std::string_view kind);

  Kind kind() const { return kind_; }
  // The node kind (or key) first, then the attribute where the case has one.
  const std::vector<std::string>& values() const { return values_; }
  // "sevo textkit schema: ..." as the editor and the logs show it.
  std::string message() const;

  friend bool operator==(const SevoTextKitSchemaError&, const SevoTextKitSchemaError&) = default;
  friend std::ostream& operator<<(std::ostream& os, const SevoTextKitSchemaError& e) { return os << e.message(); }

 private:
  SevoTextKitSchemaError(Kind k, std::vector<std::string> v) : kind_(k), values_(std::move(v)) {}
  Kind kind_;
  std::vector<std::string> values_;
};

template <class T>
using SchemaResult = support::Result<T, SevoTextKitSchemaError>;
using SchemaStatus = support::Result<void, SevoTextKitSchemaError>;

// ---- The shipped index (built on first use; thread-safe).

SchemaResult<std::reference_wrapper<const NodeSchema>> node_schema(std::string_view kind);
const SchemaIndex& all_node_schemas();
// Checks the kinds of a node's children, in document order, against the
// kind's content expression.
SchemaStatus validate_child_kinds(std::string_view kind, const std::vector<std::string>& child_kinds);
// The repeat of a kind whose content is one repeated term; nothing otherwise.
SchemaResult<std::optional<ContentRepeat>> uniform_content(std::string_view kind);
SchemaResult<bool> uniform_content_accepts(std::string_view kind, std::string_view child_kind);
// Kinds whose group words include "block".
const std::set<std::string, std::less<>>& block_node_kinds();

// ---- The same operations over any index (the shipped one above is built
// with these); exposed so that other documents can be checked.

// Parses a schema document. The error is the JSON reader's text.
support::Result<SchemaIndex, std::string> build_schema_index(std::string_view document);
ContentRule parse_content_expression(std::string_view expression);
SchemaStatus validate_child_kinds_in(const SchemaIndex& index, std::string_view kind,
                                     const std::vector<std::string>& child_kinds);
support::Result<std::set<std::string, std::less<>>, std::string> block_kinds_of(std::string_view document);

// ---- Attribute storage.

inline constexpr std::string_view kPrivatePrefix = "_morva_";
inline constexpr std::string_view kSidecarPrefix = "_morva_textkit_json_attr_v1:";

bool is_private_attribute_key(std::string_view key);
// The stored key under which an array or object attribute is kept.
std::string sidecar_key(std::string_view name);

SchemaResult<PublicAttrs> default_public_attrs(std::string_view kind);
SchemaStatus validate_public_attrs(std::string_view kind, const PublicAttrs& attrs);
SchemaResult<PublicAttrs> public_attrs_with_defaults(std::string_view kind, const PublicAttrs& attrs);
SchemaResult<StoredAttrs> encode_public_attrs(std::string_view kind, const PublicAttrs& attrs);
SchemaResult<PublicAttrs> decode_public_attrs(std::string_view kind, const StoredAttrs& stored);
SchemaResult<PublicAttrs> decode_public_attrs_with_defaults(std::string_view kind, const StoredAttrs& stored);

}  // namespace morva::crdt::sevo_textkit_schema
