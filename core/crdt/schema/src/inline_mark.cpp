#include "morva/crdt/inline_mark.h"

namespace morva::crdt {

namespace json = support::json;

namespace body_contracts {
std::string default_link_target() { return "_blank"; }
std::string default_link_rel() { return "noopener noreferrer nofollow"; }
}  // namespace body_contracts

namespace marks {
const json::Record<Link>& json_descriptor(std::type_identity<Link>) {
  static const json::Record<Link> d(
      json::variant_name("BodyInlineMark", "Link"), json::kLenient,
      {json::required<&Link::href>("href"), json::defaulted<&Link::target>("target"),
       json::defaulted<&Link::rel>("rel"), json::defaulted<&Link::class_name>("class"),
       json::defaulted<&Link::title>("title")});
  return d;
}
const json::Record<TextColor>& json_descriptor(std::type_identity<TextColor>) {
  static const json::Record<TextColor> d(json::variant_name("BodyInlineMark", "TextColor"), json::kLenient,
                                         {json::required<&TextColor::value>("value")});
  return d;
}
const json::Record<TextHighlight>& json_descriptor(std::type_identity<TextHighlight>) {
  static const json::Record<TextHighlight> d(json::variant_name("BodyInlineMark", "TextHighlight"), json::kLenient,
                                             {json::required<&TextHighlight::value>("value")});
  return d;
}
const json::Record<Comment>& json_descriptor(std::type_identity<Comment>) {
  static const json::Record<Comment> d(json::variant_name("BodyInlineMark", "Comment"), json::kLenient,
                                       {json::required<&Comment::threadId>("threadId")});
  return d;
}
}  // namespace marks

namespace {
constexpr std::string_view kTags[] = {"bold",   "italic", "code",          "underline", "strike",
                                      "link",   "textColor", "textHighlight", "comment"};
}  // namespace

namespace marks {
const json::TaggedEnum<BodyInlineMark>& json_descriptor(std::type_identity<BodyInlineMark>) {
  static const json::TaggedEnum<BodyInlineMark> d("BodyInlineMark", "type",
                                                  std::vector<std::string_view>(std::begin(kTags), std::end(kTags)));
  return d;
}
}  // namespace marks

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
    return {{"class", optional_text(l->class_name)},
            {"href", l->href},
            {"rel", optional_text(l->rel)},
            {"target", optional_text(l->target)},
            {"title", optional_text(l->title)}};
  }
  return {{std::holds_alternative<marks::Comment>(mark) ? "threadId" : "value", *v}};
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
