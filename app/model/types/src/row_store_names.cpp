#include "morva/app/model/types/row_store_names.h"

#include "morva/app/model/types/text.h"
#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::app::model {
namespace {

std::string_view trim_underscores(std::string_view s) {
  while (!s.empty() && s.front() == '_') s.remove_prefix(1);
  while (!s.empty() && s.back() == '_') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string rowStoreName(std::string_view prefix, std::string_view fallback, std::string_view name,
                         std::string_view id) {
  std::string slug;
  CodePoints cp = leading_code_points(name, name.size());
  for (char32_t c : cp.chars) {
    if (c >= U'A' && c <= U'Z') {
      slug.push_back(static_cast<char>(c - U'A' + 'a'));
    } else if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      slug.push_back(static_cast<char>(c));
    } else if (!slug.empty() && slug.back() != '_') {
      slug.push_back('_');
    }
  }
  std::string_view s = trim_underscores(slug);
  if (s.empty()) s = fallback;
  if (s.size() > 24) {
    s = trim_underscores(s.substr(0, 24));
    if (s.empty()) s = fallback;
  }
  auto digest = support::sha256(support::as_bytes(id));
  std::string hex = support::to_hex(support::ByteView(digest.data(), 8));
  return std::string(prefix) + "_" + std::string(s) + "__" + hex;
}

}  // namespace morva::app::model
