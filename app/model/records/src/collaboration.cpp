#include "morva/app/model/records/collaboration.h"

#include <unicode/uchar.h>

#include "morva/app/model/records/legacy_body_preview.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/text.h"
#include "support/encoding.h"
#include "support/utf8.h"

namespace morva::app::model {

namespace {
constexpr std::string_view kPairPrefix = "morva://pair#";
constexpr size_t kMaxRoomIdBytes = 256;
}  // namespace

bool isPairingCode(std::string_view text) {
  std::string_view t = trim_whitespace_and_newlines(text);
  if (!t.starts_with(kPairPrefix)) return false;
  std::string_view rest = trim_spaces(t.substr(kPairPrefix.size()));
  if (rest.empty()) return false;
  CodePoints cp = leading_code_points(rest, rest.size());
  for (char32_t c : cp.chars) {
    if (c == U'_' || c == U'-') continue;
    if (c == U'\uFFFD') return false;
    auto u = static_cast<UChar32>(c);
    if (!u_isalpha(u) && !(U_GET_GC_MASK(u) & U_GC_N_MASK)) return false;
  }
  return true;
}

bool isValidRoomId(std::string_view room) {
  if (room.empty() || room.size() > kMaxRoomIdBytes) return false;
  for (char c : room) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> inviteRoomId(std::string_view link) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= link.size()) {
    size_t hash = link.find('#', start);
    std::string_view piece = link.substr(start, hash == std::string_view::npos ? std::string_view::npos : hash - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (hash == std::string_view::npos) break;
    start = hash + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  std::string b64(pieces[1]);
  for (char& c : b64) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (b64.size() % 4 != 0) b64.push_back('=');
  auto bytes = support::base64_decode(b64);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(support::as_chars(*bytes));
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find("room");
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  std::string room = it->get<std::string>();
  if (!isValidRoomId(room)) return std::nullopt;
  return room;
}

json::Result<std::string> sharedNotePageWireJSON(std::string_view id, std::string_view title,
                                                 std::optional<std::string> notebookId, double nowMillis) {
  PreviewPage page;
  page.id = std::string(id);
  page.title = std::string(title);
  page.notebookId = std::move(notebookId);
  page.sortKey = "a0";
  page.createdAt = nowMillis;
  page.updatedAt = nowMillis;
  page.bodyPreview = std::string(kLegacyBodyPlaceholder);
  if (!support::is_utf8(page.id) || !support::is_utf8(page.title) ||
      (page.notebookId && !support::is_utf8(*page.notebookId))) {
    return support::fail(json::Error("the shared note's id, title or notebook is not UTF-8"));
  }
  json::Out out;
  writePageWire(out, page);
  return out.finish();
}

std::string profileDisplayName(std::string_view ownPub, std::optional<std::string_view> storedName,
                               std::string_view systemFullName) {
  if (storedName) {
    std::string_view name = trim_whitespace_and_newlines(*storedName);
    if (!name.empty()) return std::string(name);
  }
  std::string_view system = trim_spaces(systemFullName);
  if (!system.empty()) return std::string(system);
  CodePoints cp = leading_code_points(ownPub, ownPub.size());
  if (cp.chars.size() <= 12) return std::string(ownPub);
  size_t n = cp.chars.size();
  return std::string(ownPub.substr(0, cp.starts[4])) + "\u2026" + std::string(ownPub.substr(cp.starts[n - 4]));
}

}  // namespace morva::app::model
