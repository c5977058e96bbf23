#include "support/sql_name.h"

#include "support/encoding.h"
#include "support/sha256.h"

namespace support {

std::string sql_name_hash(std::string_view id) {
  const auto digest = sha256(as_bytes(id));
  return to_hex(ByteView(digest.data(), 8));
}

std::string derive_sql_name(std::string_view prefix, std::string_view display_name, std::string_view id,
                            std::string_view fallback) {
  // Bytes of multi-byte characters are never ASCII letters or digits, so a
  // byte walk separates exactly where a character walk would.
  std::string slug;
  bool gap = false;
  for (char c : display_name) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    if (!lower && !upper && !digit) {
      gap = !slug.empty();
      continue;
    }
    if (gap) slug.push_back('_');
    gap = false;
    slug.push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (slug.size() > 24) {
    slug.resize(24);
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
  }
  if (slug.empty()) slug = std::string(fallback);
  return std::string(prefix) + slug + "__" + sql_name_hash(id);
}

bool is_valid_sql_name(std::string_view prefix, std::string_view name, std::string_view id) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = name.substr(prefix.size());
  const size_t split = rest.rfind("__");
  if (split == std::string_view::npos) return false;
  const std::string_view slug = rest.substr(0, split);
  if (slug.empty() || slug.size() > 24 || slug.front() == '_' || slug.back() == '_') return false;
  for (char c : slug) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return rest.substr(split + 2) == sql_name_hash(id);
}

}  // namespace support
