#include "sevo/diff/event_path.h"

#include <charconv>

namespace sevo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The step a piece of text names when read without escapes; none for a key.
std::optional<Index> non_key_step(std::string_view piece) {
  if (piece.empty() || !is_digit(piece.front())) return std::nullopt;
  uint64_t seq = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), seq);
  if (ec == std::errc() && end == piece.data() + piece.size()) return Index::seq(seq);
  auto id = TreeID::parse(piece);
  if (id) return Index::node(*id);
  return std::nullopt;
}

std::string escape_key(std::string_view key) {
  std::string out;
  if (non_key_step(key)) out.push_back('\\');
  for (char c : key) {
    if (c == '/' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

Index index_from_str(std::string_view piece) {
  if (auto step = non_key_step(piece)) return *step;
  return Index::key(InternalString(piece));
}

std::string path_to_str(const std::vector<Index>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i != 0) out.push_back('/');
    const Index& step = path[i];
    if (const InternalString* key = step.as_key()) out += escape_key(key->as_str());
    else if (const uint64_t* seq = step.as_seq()) out += std::to_string(*seq);
    else out += step.as_node()->to_string();
  }
  return out;
}

std::optional<std::vector<Index>> str_to_path(std::string_view text) {
  std::vector<Index> out;
  std::string piece;
  bool escaped = false;  // the piece held an escape, so it is a key
  auto finish = [&] {
    out.push_back(escaped ? Index::key(InternalString(piece)) : index_from_str(piece));
    piece.clear();
    escaped = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      escaped = true;
      piece.push_back(text[++i]);
    } else if (c == '/') {
      finish();
    } else {
      piece.push_back(c);
    }
  }
  finish();
  return out;
}

}  // namespace sevo
