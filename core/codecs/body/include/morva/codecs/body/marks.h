#pragma once
// Inline marks: the character-level marks of rich-edit commands, mark plans
// and stored mark lists. Internally tagged by "type"; the tag may also be the
// variant's index where the mark is read from a held value.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

namespace inline_mark {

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

// A link. An absent "target" or "rel" takes the default below, while null
// gives none; "class" and "title" are none when absent or null.
struct Link {
  std::string href;
  std::optional<std::string> target = std::string(kDefaultTarget);
  std::optional<std::string> rel = std::string(kDefaultRel);
  std::optional<std::string> css_class = std::nullopt;  // key "class"
  std::optional<std::string> title = std::nullopt;
  static constexpr std::string_view kDefaultTarget = "_blank";
  static constexpr std::string_view kDefaultRel = "noopener noreferrer nofollow";
  friend bool operator==(const Link&, const Link&) = default;
};
const json::Record<Link>& json_descriptor(std::type_identity<Link>);

struct TextColor {
  std::string value;
  friend bool operator==(const TextColor&, const TextColor&) = default;
};
const json::Record<TextColor>& json_descriptor(std::type_identity<TextColor>);

// Any highlight name is accepted here; a palette is the applier's concern.
struct TextHighlight {
  std::string value;
  friend bool operator==(const TextHighlight&, const TextHighlight&) = default;
};
const json::Record<TextHighlight>& json_descriptor(std::type_identity<TextHighlight>);

struct Comment {
  std::string threadId;
  friend bool operator==(const Comment&, const Comment&) = default;
};
const json::Record<Comment>& json_descriptor(std::type_identity<Comment>);

}  // namespace inline_mark

// Two marks are equal when they are the same variant with equal fields
// (strings byte for byte; a link's optional fields absent in both or equal).
using BodyInlineMark = std::variant<inline_mark::Bold, inline_mark::Italic, inline_mark::Code, inline_mark::Underline,
                                    inline_mark::Strike, inline_mark::Link, inline_mark::TextColor,
                                    inline_mark::TextHighlight, inline_mark::Comment>;

namespace inline_mark {
const json::TaggedEnum<BodyInlineMark>& json_descriptor(std::type_identity<BodyInlineMark>);
}  // namespace inline_mark

// The mark list ordered by each mark's compact JSON text (byte order), with
// repeated equal marks left out. A list is canonical when this gives it back.
std::vector<BodyInlineMark> canonical_mark_set(const std::vector<BodyInlineMark>& marks);

}  // namespace morva::codecs::body
