#include "morva/codecs/sync/body_records.h"

#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::codecs {

using support::fail;

VariantNames::VariantNames(std::vector<std::string_view> names)
    : names_(std::move(names)), list_(json::name_list(names_)) {}

json::Result<size_t> VariantNames::read(json::Source& s) const {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != json::Kind::kString) return fail(s.invalid_type_here("variant identifier"));
  auto name = s.read_string();
  if (!name) return fail(name.error());
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == *name) return i;
  }
  return fail(s.locate(json::unknown_variant(*name, list_)));
}

const VariantNames& body_structural_acquisition_read_names() {
  static const VariantNames n({"targetGuard", "insertionGuard", "parentGuard", "subtreeSnapshot"});
  return n;
}

const VariantNames& body_inline_mark_names() {
  static const VariantNames n({"bold", "italic", "code", "underline", "strike", "link", "textColor",
                                                 "textHighlight", "comment"});
  return n;
}

const VariantNames& body_structural_node_snapshot_names() {
  static const VariantNames n({"element", "text"});
  return n;
}

std::string InvalidBlockUuid::display() const { return "invalid block UUID `" + text + "`"; }

support::Result<std::string, InvalidBlockUuid> parse_block_id(std::string_view text) {
  std::optional<support::Uuid> id;
  switch (text.size()) {
    case 32:
      if (auto raw = support::from_hex(text)) {
        support::Uuid u;
        std::copy(raw->begin(), raw->end(), u.bytes.begin());
        id = u;
      }
      break;
    case 36: id = support::Uuid::parse(text); break;
    case 38:
      if (text.front() == '{' && text.back() == '}') id = support::Uuid::parse(text.substr(1, 36));
      break;
    case 45:
      if (text.substr(0, 9) == "urn:uuid:") id = support::Uuid::parse(text.substr(9));
      break;
    default: break;
  }
  if (!id) return fail(InvalidBlockUuid{std::string(text)});
  return id->to_string();
}

json::Result<size_t> match_selection_kind(json::Source& s) {
  static const VariantNames kinds({"caret", "range", "node"});
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k == json::Kind::kNumber) {
    auto n = s.read_number();
    if (!n) return fail(n.error());
    if (n->kind == json::Number::Kind::kUnsigned) {
      if (n->u < kinds.names().size()) return static_cast<size_t>(n->u);
      return fail(s.locate(json::invalid_value(n->describe(), "variant index 0 <= i < 3")));
    }
    return fail(s.locate(json::invalid_type(n->describe(), "variant identifier")));
  }
  return kinds.read(s);
}

}  // namespace morva::codecs
