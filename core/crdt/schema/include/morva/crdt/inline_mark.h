#pragma once
// Views of the body protocol's inline mark that the schema layer derives:
// its kind name, its compact JSON text and its projected attributes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "morva/codecs/body/marks.h"
#include "morva/crdt/body_records.h"
#include "support/json/json.h"

namespace morva::crdt {

// The inline mark is the body protocol's own record; the schema layer adds
// the derived views below.
namespace marks = codecs::body::inline_mark;
using codecs::body::BodyInlineMark;
using codecs::body::canonical_mark_set;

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
