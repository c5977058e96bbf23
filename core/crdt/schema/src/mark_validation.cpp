#include "morva/crdt/mark_validation.h"

#include <array>

#include "morva/crdt/text_units.h"
#include "morva/crdt/url_subset.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;

namespace {
constexpr std::array<std::string_view, 19> kPalette = {
    "red",   "gray",  "lime",  "teal",   "cyan",   "blue",   "pink",   "rose",    "slate",  "brown",
    "amber", "green", "orange", "yellow", "indigo", "violet", "purple", "emerald", "magenta"};

SevoTextKitCompatError reason(std::string_view text) { return SevoTextKitCompatError::message(text); }

CompatResult<BodyInlineMark> validate_link(const marks::Link& link) {
  std::string_view href = trim_white_space(link.href);
  if (href.empty()) return fail(reason("link href must not be empty"));
  if (href.size() > kLinkHrefMaxBytes || has_control_character(href)) {
    return fail(reason("link href is invalid or too long"));
  }
  auto url = parse_absolute_url(href);
  if (!url) return fail(reason("link href is not a valid URL"));
  if (url->scheme == "https" || url->scheme == "http") {
    if (!url->has_host) return fail(reason("web link requires a host"));
  } else if (url->scheme == "mailto") {
    if (url->path.empty()) return fail(reason("mailto link requires a recipient"));
  } else {
    return fail(reason("link href uses a disallowed scheme"));
  }
  if (auto st = validate_link_text("target", link.target, kLinkAttributeMaxBytes); !st) return fail(st.error());
  if (auto st = validate_link_text("rel", link.rel, kLinkAttributeMaxBytes); !st) return fail(st.error());
  if (auto st = validate_link_text("class", link.css_class, kLinkAttributeMaxBytes); !st) return fail(st.error());
  if (auto st = validate_link_text("title", link.title, kLinkTitleMaxBytes); !st) return fail(st.error());
  marks::Link stored = link;
  stored.href = std::string(href);
  return BodyInlineMark(std::move(stored));
}
}  // namespace

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = next_code_point(text, i);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

CompatStatus validate_link_text(std::string_view name, const std::optional<std::string>& value, size_t limit) {
  if (!value) return {};
  if (value->size() > limit || has_control_character(*value)) {
    return fail(reason("link " + std::string(name) + " is invalid or too long"));
  }
  return {};
}

CompatResult<BodyInlineMark> validate_inline_mark(const BodyInlineMark& mark) {
  if (const auto* link = std::get_if<marks::Link>(&mark)) return validate_link(*link);
  const std::string* colour = nullptr;
  if (const auto* c = std::get_if<marks::TextColor>(&mark)) colour = &c->value;
  if (const auto* h = std::get_if<marks::TextHighlight>(&mark)) colour = &h->value;
  if (colour != nullptr) {
    for (std::string_view token : kPalette) {
      if (*colour == token) return mark;
    }
    return fail(reason("colour mark value is not a supported palette token"));
  }
  if (const auto* comment = std::get_if<marks::Comment>(&mark)) {
    const std::string& id = comment->threadId;
    if (id.empty() || id.size() > kCommentThreadIdMaxBytes || has_control_character(id)) {
      return fail(reason("comment thread id is empty, invalid, or too long"));
    }
  }
  return mark;
}

}  // namespace morva::crdt::sevo_textkit_compat
