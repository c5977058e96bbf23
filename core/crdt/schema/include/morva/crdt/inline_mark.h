#pragma once
// The inline mark of the body protocol and its JSON form.
//
// The compact JSON text the writer produces is a contract: mark lists are
// stored as such texts and the canonical mark order sorts by them, so the
// member order and escaping must never change.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "morva/crdt/body_records.h"
#include "support/json/json.h"

namespace morva::crdt {

namespace body_contracts {
// Defaults of a link's optional members when the JSON leaves them out.
std::string default_link_target();  // "_blank"
std::string default_link_rel();     // "noopener noreferrer nofollow"
}  // namespace body_contracts

namespace marks {
struct Bold {
  friend bool operator==(const Bold&, const Bold&) = default;
};
struct Italic {
  friend bool operator==(const Italic&, const Italic&) = default;
};
struct Code {
  friend bool operator==(const Code&, const Code&) = default;
};
struct Underline {
  friend bool operator==(const Underline&, const Underline&) = default;
};
struct Strike {
  friend bool operator==(const Strike&, const Strike&) = default;
};
struct Link {
  std::string href;
  std::optional<std::string> target = body_contracts::default_link_target();
  std::optional<std::string> rel = body_contracts::default_link_rel();
  std::optional<std::string> class_name;
  std::optional<std::string> title;
  // A link with the reader's defaults for its optional members.
  static Link to(std::string href) {
    Link l;
    l.href = std::move(href);
    return l;
  }
  friend bool operator==(const Link&, const Link&) = default;
};
struct TextColor {
  std::string value;
  friend bool operator==(const TextColor&, const TextColor&) = default;
};
struct TextHighlight {
  std::string value;
  friend bool operator==(const TextHighlight&, const TextHighlight&) = default;
};
struct Comment {
  std::string threadId;
  friend bool operator==(const Comment&, const Comment&) = default;
};

const support::json::Record<Link>& json_descriptor(std::type_identity<Link>);
const support::json::Record<TextColor>& json_descriptor(std::type_identity<TextColor>);
const support::json::Record<TextHighlight>& json_descriptor(std::type_identity<TextHighlight>);
const support::json::Record<Comment>& json_descriptor(std::type_identity<Comment>);
}  // namespace marks

// Variant order is the mark's index: it is the order readers list the tags in.
using BodyInlineMark = std::variant<marks::Bold, marks::Italic, marks::Code, marks::Underline, marks::Strike,
                                    marks::Link, marks::TextColor, marks::TextHighlight, marks::Comment>;

namespace marks {
// Beside the alternatives, where argument-dependent lookup finds it.
const support::json::TaggedEnum<BodyInlineMark>& json_descriptor(std::type_identity<BodyInlineMark>);
}  // namespace marks

// The tag text of the mark's kind ("bold", ..., "comment").
std::string_view mark_kind_name(const BodyInlineMark& mark);
// The mark's compact JSON text.
std::string mark_json(const BodyInlineMark& mark);
// Reads one mark from JSON text (an object, or the array form).
support::json::Result<BodyInlineMark> read_mark(std::string_view text);

namespace sevo_textkit_compat {

// The kind and, when it is a non-empty text, the primary value (a link's
// href, a colour's value, a comment's thread id).
std::pair<std::string, std::optional<std::string>> mark_kind_and_value(const BodyInlineMark& mark);
// The mark's attributes as the projection shows them, ascending by name.
std::vector<BodyProjectionV2Attribute> projected_mark_attributes(const BodyInlineMark& mark);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
