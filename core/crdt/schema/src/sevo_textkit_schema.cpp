#include "morva/crdt/sevo_textkit_schema.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "morva/codecs/body/schema.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"
#include "support/fatal.h"
#include "support/json/json.h"
#include "support/json/utf8.h"

namespace morva::crdt::sevo_textkit_schema {

namespace json = support::json;
using support::fail;

// ---- Errors.

SevoTextKitSchemaError SevoTextKitSchemaError::unknown_node_kind(std::string_view kind) {
  return {Kind::kUnknownNodeKind, {std::string(kind)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::unknown_attribute(std::string_view kind, std::string_view attribute) {
  return {Kind::kUnknownAttribute, {std::string(kind), std::string(attribute)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::private_attribute_reserved(std::string_view key) {
  return {Kind::kPrivateAttributeReserved, {std::string(key)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::invalid_attribute_type(std::string_view kind,
                                                                      std::string_view attribute) {
  return {Kind::kInvalidAttributeType, {std::string(kind), std::string(attribute)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::unrepresentable_scalar(std::string_view attribute) {
  return {Kind::kUnrepresentableScalar, {std::string(attribute)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::malformed_sidecar_key(std::string_view key) {
  return {Kind::kMalformedSidecarKey, {std::string(key)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::malformed_sidecar_value(std::string_view attribute) {
  return {Kind::kMalformedSidecarValue, {std::string(attribute)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::sidecar_collision(std::string_view attribute) {
  return {Kind::kSidecarCollision, {std::string(attribute)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::sidecar_not_container(std::string_view attribute) {
  return {Kind::kSidecarNotContainer, {std::string(attribute)}};
}
SevoTextKitSchemaError SevoTextKitSchemaError::content_mismatch(std::string_view kind) {
  return {Kind::kContentMismatch, {std::string(kind)}};
}

std::string SevoTextKitSchemaError::message() const {
  const std::string p = "sevo textkit schema: ";
  const auto& v = values_;
  switch (kind_) {
    case Kind::kUnknownNodeKind:
      return p + "unknown node kind `" + v[0] + "`";
    case Kind::kUnknownAttribute:
      return p + "unknown attribute `" + v[1] + "` on `" + v[0] + "`";
    case Kind::kPrivateAttributeReserved:
      return p + "private attribute `" + v[0] + "` is reserved";
    case Kind::kInvalidAttributeType:
      return p + "attribute `" + v[1] + "` on `" + v[0] + "` has an invalid type";
    case Kind::kUnrepresentableScalar:
      return p + "attribute `" + v[0] + "` cannot be represented by scalar Sevo storage";
    case Kind::kMalformedSidecarKey:
      return p + "malformed JSON sidecar key `" + v[0] + "`";
    case Kind::kMalformedSidecarValue:
      return p + "malformed JSON sidecar value for `" + v[0] + "`";
    case Kind::kSidecarCollision:
      return p + "sidecar collides with public attribute `" + v[0] + "`";
    case Kind::kSidecarNotContainer:
      return p + "sidecar `" + v[0] + "` does not contain an array or object";
    case Kind::kContentMismatch:
      return p + "children do not match schema-v1 content expression for `" + v[0] + "`";
  }
  return p;
}

// ---- Reading the document.

namespace {

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_content_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_identifier_byte(c)) return false;
  }
  return true;
}

bool starts_with_white_space(std::string_view s) {
  size_t i = 0;
  return !s.empty() && is_white_space(next_code_point(s, i));
}

std::set<std::string> split_groups(const std::optional<std::string>& group) {
  std::set<std::string> out;
  if (!group) return out;
  std::string_view rest = *group;
  while (true) {
    rest = trim_white_space_front(rest);
    if (rest.empty()) break;
    size_t i = 0;
    size_t end = rest.size();
    while (i < rest.size()) {
      size_t at = i;
      if (is_white_space(next_code_point(rest, i))) {
        end = at;
        break;
      }
    }
    out.emplace(rest.substr(0, end));
    rest = rest.substr(end);
  }
  return out;
}

bool matches_name(const SchemaIndex& index, std::string_view child, std::string_view name) {
  if (child == name) return true;
  auto it = index.find(child);
  return it != index.end() && it->second.groups.count(std::string(name)) > 0;
}

bool matches_term(const SchemaIndex& index, std::string_view child, const ContentTerm& term) {
  for (const auto& alt : term.alternatives) {
    if (matches_name(index, child, alt)) return true;
  }
  return false;
}

}  // namespace

ContentRule parse_content_expression(std::string_view expression) {
  ContentRule unparsable{ContentRule::Kind::kUnparsable, {}};
  std::string_view rest = trim_white_space(expression);
  std::vector<ContentTerm> terms;
  while (!rest.empty()) {
    ContentTerm term;
    if (rest.front() == '(') {
      size_t close = rest.find(')');
      if (close == std::string_view::npos) return unparsable;
      for (std::string_view piece : split_all(rest.substr(1, close - 1), "|")) {
        std::string_view name = trim_white_space(piece);
        if (!is_content_identifier(name)) return unparsable;
        term.alternatives.emplace_back(name);
      }
      rest = rest.substr(close + 1);
    } else {
      size_t n = 0;
      while (n < rest.size() && is_identifier_byte(rest[n])) ++n;
      if (n == 0) return unparsable;
      term.alternatives.emplace_back(rest.substr(0, n));
      rest = rest.substr(n);
    }
    if (!rest.empty() && rest.front() == '*') {
      term.repeat = ContentRepeat::kZeroOrMore;
      rest = rest.substr(1);
    } else if (!rest.empty() && rest.front() == '+') {
      term.repeat = ContentRepeat::kOneOrMore;
      rest = rest.substr(1);
    } else if (rest.empty() || starts_with_white_space(rest)) {
      term.repeat = ContentRepeat::kOne;
    } else {
      return unparsable;
    }
    if (!rest.empty() && !starts_with_white_space(rest)) return unparsable;
    terms.push_back(std::move(term));
    rest = trim_white_space_front(rest);
  }
  if (terms.empty()) return unparsable;
  return ContentRule{ContentRule::Kind::kTerms, std::move(terms)};
}

support::Result<SchemaIndex, std::string> build_schema_index(std::string_view document) {
  auto raw = codecs::body::read_raw_schema(document);
  if (!raw) return fail(raw.error().text());
  SchemaIndex index;
  for (codecs::body::RawNode& node : raw->nodes) {
    NodeSchema s;
    s.kind = node.nodeKind;
    for (codecs::body::RawAttribute& a : node.attributes) {
      s.attributes[a.name] = AttributeSchema{a.name, std::move(a.defaultValue)};
    }
    s.groups = split_groups(node.group);
    s.is_inline = node.inline_;
    s.atom = node.atom;
    if (node.atom) {
      s.content_model = ContentModel::kAtom;
    } else if (node.inline_ ||
               (node.content && (node.content->find("inline") != std::string::npos || *node.content == "text*"))) {
      s.content_model = ContentModel::kText;
    } else {
      s.content_model = ContentModel::kContainer;
    }
    s.content = node.content ? parse_content_expression(*node.content) : ContentRule{};
    index.insert_or_assign(node.nodeKind, std::move(s));
  }
  return index;
}

support::Result<std::set<std::string, std::less<>>, std::string> block_kinds_of(std::string_view document) {
  std::set<std::string, std::less<>> out;
  auto doc = json::parse_document(document, json::kBodyProtocol);
  if (!doc) return fail(doc.error().text());
  auto nodes = doc->find("nodes");
  if (!doc->is_object() || nodes == doc->end() || !nodes->is_array()) return out;
  for (const Json& entry : *nodes) {
    if (!entry.is_object()) continue;
    auto kind = entry.find("nodeKind");
    auto group = entry.find("group");
    if (kind == entry.end() || group == entry.end() || !kind->is_string() || !group->is_string()) continue;
    if (split_groups(group->get<std::string>()).count("block") > 0) out.insert(kind->get<std::string>());
  }
  return out;
}

const SchemaIndex& all_node_schemas() {
  // A parse failure of the shipped document is a build defect, not input:
  // the document's bytes are checked against their digest at build time.
  static const SchemaIndex index = [] {
    auto built = build_schema_index(schema_document_text());
    if (!built) support::fatal("bundled TextKit schema-v1.json must be valid: " + built.error());
    return std::move(*built);
  }();
  return index;
}

const std::set<std::string, std::less<>>& block_node_kinds() {
  static const std::set<std::string, std::less<>> kinds = [] {
    auto built = block_kinds_of(schema_document_text());
    if (!built) support::fatal("bundled TextKit schema-v1.json must be valid: " + built.error());
    return std::move(*built);
  }();
  return kinds;
}

SchemaResult<std::reference_wrapper<const NodeSchema>> node_schema(std::string_view kind) {
  const SchemaIndex& index = all_node_schemas();
  auto it = index.find(kind);
  if (it == index.end()) return fail(SevoTextKitSchemaError::unknown_node_kind(kind));
  return std::cref(it->second);
}

SchemaStatus validate_child_kinds_in(const SchemaIndex& index, std::string_view kind,
                                     const std::vector<std::string>& child_kinds) {
  auto it = index.find(kind);
  if (it == index.end()) return fail(SevoTextKitSchemaError::unknown_node_kind(kind));
  const ContentRule& rule = it->second.content;
  const size_t n = child_kinds.size();
  switch (rule.kind) {
    case ContentRule::Kind::kNoContent:
      if (n == 0) return {};
      return fail(SevoTextKitSchemaError::content_mismatch(kind));
    case ContentRule::Kind::kUnparsable:
      return fail(SevoTextKitSchemaError::content_mismatch(kind));
    case ContentRule::Kind::kTerms:
      break;
  }
  std::vector<bool> reach(n + 1, false);
  reach[0] = true;
  for (const ContentTerm& term : rule.terms) {
    std::vector<bool> next(n + 1, false);
    for (size_t i = 0; i <= n; ++i) {
      if (!reach[i]) continue;
      if (term.repeat == ContentRepeat::kZeroOrMore) next[i] = true;
      if (i >= n) continue;
      if (term.repeat == ContentRepeat::kOne) {
        if (matches_term(index, child_kinds[i], term)) next[i + 1] = true;
      } else {
        for (size_t j = i; j < n && matches_term(index, child_kinds[j], term); ++j) next[j + 1] = true;
      }
    }
    reach = std::move(next);
  }
  if (reach[n]) return {};
  return fail(SevoTextKitSchemaError::content_mismatch(kind));
}

SchemaStatus validate_child_kinds(std::string_view kind, const std::vector<std::string>& child_kinds) {
  return validate_child_kinds_in(all_node_schemas(), kind, child_kinds);
}

SchemaResult<std::optional<ContentRepeat>> uniform_content(std::string_view kind) {
  auto s = node_schema(kind);
  if (!s) return fail(s.error());
  const ContentRule& rule = s->get().content;
  if (rule.kind != ContentRule::Kind::kTerms || rule.terms.size() != 1 ||
      rule.terms[0].repeat == ContentRepeat::kOne) {
    return std::optional<ContentRepeat>();
  }
  return std::optional<ContentRepeat>(rule.terms[0].repeat);
}

SchemaResult<bool> uniform_content_accepts(std::string_view kind, std::string_view child_kind) {
  auto s = node_schema(kind);
  if (!s) return fail(s.error());
  const ContentRule& rule = s->get().content;
  if (rule.kind != ContentRule::Kind::kTerms || rule.terms.size() != 1) return false;
  return matches_term(all_node_schemas(), child_kind, rule.terms[0]);
}

// ---- Attribute storage.

bool is_private_attribute_key(std::string_view key) { return key.substr(0, kPrivatePrefix.size()) == kPrivatePrefix; }

std::string sidecar_key(std::string_view name) {
  return std::string(kSidecarPrefix) + support::base64_encode(support::as_bytes(name), support::Base64Alphabet::kUrlNoPad);
}

SchemaResult<PublicAttrs> default_public_attrs(std::string_view kind) {
  auto s = node_schema(kind);
  if (!s) return fail(s.error());
  PublicAttrs out;
  for (const auto& [name, attr] : s->get().attributes) out.emplace(name, attr.default_value);
  return out;
}

namespace {
// Integers and fractional numbers are one JSON type here.
bool same_json_type(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}
}  // namespace

SchemaStatus validate_public_attrs(std::string_view kind, const PublicAttrs& attrs) {
  auto s = node_schema(kind);
  if (!s) return fail(s.error());
  const NodeSchema& schema = s->get();
  for (const auto& [name, value] : attrs) {
    if (is_private_attribute_key(name)) return fail(SevoTextKitSchemaError::private_attribute_reserved(name));
    auto it = schema.attributes.find(name);
    if (it == schema.attributes.end()) return fail(SevoTextKitSchemaError::unknown_attribute(kind, name));
    const Json& def = it->second.default_value;
    if (!value.is_null() && !def.is_null() && !same_json_type(value, def)) {
      return fail(SevoTextKitSchemaError::invalid_attribute_type(kind, name));
    }
  }
  return {};
}

SchemaResult<PublicAttrs> public_attrs_with_defaults(std::string_view kind, const PublicAttrs& attrs) {
  if (auto st = validate_public_attrs(kind, attrs); !st) return fail(st.error());
  auto out = default_public_attrs(kind);
  if (!out) return fail(out.error());
  for (const auto& [name, value] : attrs) (*out)[name] = value;
  return out;
}

SchemaResult<StoredAttrs> encode_public_attrs(std::string_view kind, const PublicAttrs& attrs) {
  if (auto st = validate_public_attrs(kind, attrs); !st) return fail(st.error());
  StoredAttrs out;
  for (const auto& [name, value] : attrs) {
    switch (value.type()) {
      case Json::value_t::array:
      case Json::value_t::object:
        // Values reach here from bounded readers, so the recursive writer
        // stays within the reader's nesting limit.
        out.emplace(sidecar_key(name), json::to_text(value));
        break;
      case Json::value_t::null:
        out.emplace(name, std::monostate{});
        break;
      case Json::value_t::boolean:
        out.emplace(name, value.get<bool>());
        break;
      case Json::value_t::number_integer:
        out.emplace(name, value.get<int64_t>());
        break;
      case Json::value_t::number_unsigned: {
        uint64_t u = value.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          out.emplace(name, static_cast<int64_t>(u));
        } else {
          out.emplace(name, static_cast<double>(u));
        }
        break;
      }
      case Json::value_t::number_float: {
        double d = value.get<double>();
        if (!std::isfinite(d)) return fail(SevoTextKitSchemaError::unrepresentable_scalar(name));
        out.emplace(name, d);
        break;
      }
      case Json::value_t::string:
        out.emplace(name, value.get<std::string>());
        break;
      default:
        return fail(SevoTextKitSchemaError::malformed_sidecar_value(name));
    }
  }
  return out;
}

namespace {
std::optional<std::string> sidecar_name(std::string_view key) {
  auto bytes = support::base64_decode(key.substr(kSidecarPrefix.size()), support::Base64Alphabet::kUrlNoPad);
  if (!bytes) return std::nullopt;
  std::string name(bytes->begin(), bytes->end());
  if (name.empty() || !json::is_utf8(name) || is_private_attribute_key(name)) return std::nullopt;
  if (sidecar_key(name) != key) return std::nullopt;
  return name;
}
}  // namespace

SchemaResult<PublicAttrs> decode_public_attrs(std::string_view kind, const StoredAttrs& stored) {
  PublicAttrs out;
  std::vector<std::pair<std::string, const BlockAttrValue*>> sidecars;
  for (const auto& [key, value] : stored) {
    if (key.size() >= kSidecarPrefix.size() && key.compare(0, kSidecarPrefix.size(), kSidecarPrefix) == 0) {
      auto name = sidecar_name(key);
      if (!name) return fail(SevoTextKitSchemaError::malformed_sidecar_key(key));
      sidecars.emplace_back(std::move(*name), &value);
      continue;
    }
    if (is_private_attribute_key(key)) continue;
    Json v;
    if (std::holds_alternative<bool>(value)) {
      v = std::get<bool>(value);
    } else if (std::holds_alternative<int64_t>(value)) {
      v = std::get<int64_t>(value);
    } else if (std::holds_alternative<double>(value)) {
      double d = std::get<double>(value);
      if (!std::isfinite(d)) return fail(SevoTextKitSchemaError::unrepresentable_scalar(key));
      v = d;
    } else if (std::holds_alternative<std::string>(value)) {
      v = std::get<std::string>(value);
    }
    out.emplace(key, std::move(v));
  }
  for (auto& [name, value] : sidecars) {
    if (out.count(name) > 0) return fail(SevoTextKitSchemaError::sidecar_collision(name));
    const std::string* text = std::get_if<std::string>(value);
    if (text == nullptr) return fail(SevoTextKitSchemaError::malformed_sidecar_value(name));
    auto parsed = json::parse_document(*text, json::kBodyProtocol);
    if (!parsed) return fail(SevoTextKitSchemaError::malformed_sidecar_value(name));
    if (!parsed->is_array() && !parsed->is_object()) return fail(SevoTextKitSchemaError::sidecar_not_container(name));
    out.emplace(name, std::move(*parsed));
  }
  if (auto st = validate_public_attrs(kind, out); !st) return fail(st.error());
  return out;
}

SchemaResult<PublicAttrs> decode_public_attrs_with_defaults(std::string_view kind, const StoredAttrs& stored) {
  auto decoded = decode_public_attrs(kind, stored);
  if (!decoded) return fail(decoded.error());
  return public_attrs_with_defaults(kind, *decoded);
}

}  // namespace morva::crdt::sevo_textkit_schema
