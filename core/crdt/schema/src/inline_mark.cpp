#include "morva/crdt/inline_mark.h"

namespace morva::crdt {

namespace json = support::json;

namespace {
constexpr std::string_view kTags[] = {"bold",   "italic", "code",          "underline", "strike",
                                      "link",   "textColor", "textHighlight", "comment"};
}  // namespace

std::string_view mark_kind_name(const BodyInlineMark& mark) { return kTags[mark.index()]; }

std::string mark_json(const BodyInlineMark& mark) { return json::write_text(mark); }

json::Result<BodyInlineMark> read_mark(std::string_view text) {
  return json::read_text<BodyInlineMark>(text, json::kBodyProtocol);
}

namespace sevo_textkit_compat {

namespace {
const std::string* primary_value(const BodyInlineMark& mark) {
  if (const auto* l = std::get_if<marks::Link>(&mark)) return &l->href;
  if (const auto* c = std::get_if<marks::TextColor>(&mark)) return &c->value;
  if (const auto* h = std::get_if<marks::TextHighlight>(&mark)) return &h->value;
  if (const auto* t = std::get_if<marks::Comment>(&mark)) return &t->threadId;
  return nullptr;
}

json::Document optional_text(const std::optional<std::string>& v) {
  return v ? json::Document(*v) : json::Document(nullptr);
}
}  // namespace

std::pair<std::string, std::optional<std::string>> mark_kind_and_value(const BodyInlineMark& mark) {
  const std::string* v = primary_value(mark);
  std::optional<std::string> value;
  if (v != nullptr && !v->empty()) value = *v;
  return {std::string(mark_kind_name(mark)), std::move(value)};
}

std::vector<BodyProjectionV2Attribute> projected_mark_attributes(const BodyInlineMark& mark) {
  const std::string* v = primary_value(mark);
  if (v == nullptr || v->empty()) return {};
  if (const auto* l = std::get_if<marks::Link>(&mark)) {
    return {{"class", optional_text(l->css_class)},
            {"href", l->href},
            {"rel", optional_text(l->rel)},
            {"target", optional_text(l->target)},
            {"title", optional_text(l->title)}};
  }
  return {{std::holds_alternative<marks::Comment>(mark) ? "threadId" : "value", *v}};
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
