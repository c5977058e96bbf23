#include "morva/codecs/body/marks.h"

#include <algorithm>
#include <utility>

namespace morva::codecs::body {

using json::defaulted;
using json::kLenient;
using json::required;
using json::variant_name;

namespace inline_mark {

const json::Record<Link>& json_descriptor(std::type_identity<Link>) {
  static const json::Record<Link> d(variant_name("BodyInlineMark", "Link"), kLenient,
                                    {required<&Link::href>("href"), defaulted<&Link::target>("target"),
                                     defaulted<&Link::rel>("rel"), defaulted<&Link::css_class>("class"),
                                     defaulted<&Link::title>("title")});
  return d;
}

const json::Record<TextColor>& json_descriptor(std::type_identity<TextColor>) {
  static const json::Record<TextColor> d(variant_name("BodyInlineMark", "TextColor"), kLenient,
                                         {required<&TextColor::value>("value")});
  return d;
}

const json::Record<TextHighlight>& json_descriptor(std::type_identity<TextHighlight>) {
  static const json::Record<TextHighlight> d(variant_name("BodyInlineMark", "TextHighlight"), kLenient,
                                             {required<&TextHighlight::value>("value")});
  return d;
}

const json::Record<Comment>& json_descriptor(std::type_identity<Comment>) {
  static const json::Record<Comment> d(variant_name("BodyInlineMark", "Comment"), kLenient,
                                       {required<&Comment::threadId>("threadId")});
  return d;
}

const json::TaggedEnum<BodyInlineMark>& json_descriptor(std::type_identity<BodyInlineMark>) {
  static const json::TaggedEnum<BodyInlineMark> d(
      "BodyInlineMark", "type",
      {"bold", "italic", "code", "underline", "strike", "link", "textColor", "textHighlight", "comment"});
  return d;
}

}  // namespace inline_mark

std::vector<BodyInlineMark> canonical_mark_set(const std::vector<BodyInlineMark>& marks) {
  std::vector<std::pair<std::string, const BodyInlineMark*>> keyed;
  keyed.reserve(marks.size());
  for (const auto& m : marks) keyed.emplace_back(json::write_text(m), &m);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<BodyInlineMark> out;
  out.reserve(keyed.size());
  for (const auto& [text, m] : keyed) {
    // Equal marks write equal texts, so repeats stand side by side.
    if (!out.empty() && out.back() == *m) continue;
    out.push_back(*m);
  }
  return out;
}

}  // namespace morva::codecs::body
