#include "morva/crdt/version_payload.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "morva/codecs/body/block_snapshot.h"
#include "morva/codecs/body/conventions.h"
#include "morva/crdt/mark_validation.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"
#include "support/json/json.h"

namespace morva::crdt {

namespace json = support::json;
using sevo_body::BlockSnapshot;

namespace {
using codecs::body::P9Payload;

// Two JSON levels per block, the payload object and roots array, and the
// attrs object of the deepest block.
constexpr json::Dialect kVersionDialect{2 * static_cast<int>(sevo_textkit_compat::kMaxVersionBlockDepth) + 4, true,
                                        true, true};

BlockSnapshot from_wire(codecs::body::BlockSnapshot&& w) {
  BlockSnapshot b{std::move(w.id), std::move(w.text), std::move(w.attrs), {}};
  b.children.reserve(w.children.size());
  for (auto& c : w.children) b.children.push_back(from_wire(std::move(c)));
  return b;
}

uint32_t tree_depth(const std::vector<BlockSnapshot>& roots) {
  uint32_t deepest = 0;
  std::vector<std::pair<const BlockSnapshot*, uint32_t>> stack;
  for (const auto& r : roots) stack.emplace_back(&r, 1);
  while (!stack.empty()) {
    auto [b, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    for (const auto& c : b->children) stack.emplace_back(&c, d + 1);
  }
  return deepest;
}

}  // namespace

namespace sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;

codecs::body::BlockSnapshot block_snapshot_record(const BlockSnapshot& block) {
  codecs::body::BlockSnapshot w{block.id, codecs::body::BlockKind::kParagraph, block.text, block.attrs, {}};
  w.children.reserve(block.children.size());
  for (const auto& c : block.children) w.children.push_back(block_snapshot_record(c));
  return w;
}
CompatResult<support::Bytes> encode_version_payload(const std::vector<BlockSnapshot>& roots) {
  // A tree deeper than the reader takes would be stored but never read back.
  if (tree_depth(roots) > kMaxVersionBlockDepth) return fail(E::invalid_rich_edit("version payload exceeds size limit"));
  P9Payload payload{1, {}};
  payload.roots.reserve(roots.size());
  for (const auto& r : roots) payload.roots.push_back(block_snapshot_record(r));
  const std::string json = codecs::body::write_body_text(payload);
  if (kVersionPayloadHeader.size() + json.size() > kMaxVersionPayloadBytes) {
    return fail(E::invalid_rich_edit("version payload exceeds size limit"));
  }
  support::Bytes out(kVersionPayloadHeader.begin(), kVersionPayloadHeader.end());
  out.insert(out.end(), json.begin(), json.end());
  return out;
}

CompatResult<std::vector<BlockSnapshot>> decode_version_payload(support::ByteView payload) {
  std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (text.substr(0, kVersionPayloadHeader.size()) != kVersionPayloadHeader) {
    return fail(E::invalid_rich_edit("version payload was not written by the Sevo body backend"));
  }
  auto p = json::read_bytes<P9Payload>(payload.subspan(kVersionPayloadHeader.size()), kVersionDialect);
  if (!p) return fail(E::malformed_persisted_marks(p.error().text()));
  if (p->version != 1) return fail(E::invalid_rich_edit("unsupported version payload version"));
  std::vector<BlockSnapshot> roots;
  for (auto& r : p->roots) roots.push_back(from_wire(std::move(r)));
  return roots;
}

std::vector<std::string> collect_block_ids(const std::vector<BlockSnapshot>& blocks) {
  std::vector<std::string> out;
  std::vector<const BlockSnapshot*> stack;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    out.push_back(b->id);
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

CompatStatus ensure_unique_block_ids(const std::vector<BlockSnapshot>& roots) {
  std::set<std::string> seen;
  for (auto& id : collect_block_ids(roots)) {
    if (!seen.insert(std::move(id)).second) {
      return fail(E::invalid_rich_edit("version payload contains a duplicate block id"));
    }
  }
  return {};
}

CompatResult<support::Bytes> decode_canonical_base64(std::string_view text, size_t max_bytes) {
  if (text.size() > (max_bytes + 2) / 3 * 4) return fail(E::invalid_rich_edit("invalid version base64"));
  auto bytes = support::base64_decode(text);
  if (!bytes || bytes->empty() || bytes->size() > max_bytes) return fail(E::invalid_rich_edit("invalid version base64"));
  return std::move(*bytes);
}

namespace {
CompatStatus exactly_32(std::string_view text, std::string_view reason) {
  auto bytes = decode_canonical_base64(text, 32);
  if (!bytes) return fail(bytes.error());
  support::secure_zero(bytes->data(), bytes->size());
  if (bytes->size() != 32) return fail(E::invalid_rich_edit(reason));
  return {};
}

bool bounded_without_controls(std::string_view text, size_t max_bytes) {
  return !text.empty() && text.size() <= max_bytes && !has_control_character(text);
}
}  // namespace

CompatStatus validate_version_key(std::string_view text) { return exactly_32(text, "invalid version keyB64"); }
CompatStatus validate_version_digest(std::string_view text) { return exactly_32(text, "invalid version digest"); }

CompatStatus validate_version_identifier(const std::optional<std::string>& text) {
  if (text && !bounded_without_controls(*text, 1024)) return fail(E::invalid_rich_edit("invalid version identifier"));
  return {};
}

CompatStatus validate_version_label(const std::optional<std::string>& text) {
  if (!text) return {};
  bool ok = !text->empty() && text->size() <= 4096 && trim_white_space(*text).size() == text->size();
  for (size_t i = 0; ok && i < text->size();) {
    char32_t cp = next_code_point(*text, i);
    ok = cp == '\n' || !(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F));
  }
  if (!ok) return fail(E::invalid_rich_edit("invalid version label"));
  return {};
}

CompatStatus validate_version_contract(uint32_t version, std::string_view page_id, std::string_view session_id,
                                       uint64_t route_generation) {
  if (version != 1) return fail(E::invalid_rich_edit("unsupported version contract"));
  if (!bounded_without_controls(page_id, 1024) || !bounded_without_controls(session_id, 1024)) {
    return fail(E::invalid_rich_edit("invalid version identifier"));
  }
  if (route_generation == 0) return fail(E::invalid_rich_edit("invalid version routeGeneration"));
  return {};
}

CompatStatus validate_version_entry(const BodyVersionEntry& e) {
  if (!bounded_without_controls(e.id, 512)) return fail(E::invalid_rich_edit("invalid version identifier"));
  if (!validate_version_label(e.label)) return fail(E::invalid_rich_edit("invalid version label"));
  if (e.authorPub && !bounded_without_controls(*e.authorPub, 1024)) {
    return fail(E::invalid_rich_edit("invalid version identifier"));
  }
  if (auto st = validate_version_key(e.keyB64); !st) return st;
  if (e.createdAt < 1 || e.createdAt > (int64_t{1} << 53) - 1 || e.size < 1 ||
      e.size > static_cast<int64_t>(kMaxVersionPayloadBytes)) {
    return fail(E::invalid_rich_edit("invalid version entry timestamp or size"));
  }
  return {};
}

namespace {
std::optional<int64_t> whole_number(const json::Document& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  if (!v.is_number_float()) return std::nullopt;
  double d = v.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9223372036854775808.0) return std::nullopt;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// null: absent; a non-empty text: present; anything else: invalid.
bool optional_text(const json::Document& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return false;
  out = v.get<std::string>();
  return true;
}
}  // namespace

CompatResult<BodyVersionEntry> version_entry_from_json(const json::Document& value) {
  const auto invalid = E::invalid_rich_edit("version entry field is invalid");
  if (!value.is_object()) return fail(E::invalid_rich_edit("version entry is not an immutable object"));
  if (value.size() != 7) return fail(E::invalid_rich_edit("version entry contains unknown or missing fields"));
  auto field = [&](const char* key) -> const json::Document* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  BodyVersionEntry e;
  const json::Document* kind = field("kind");
  if (kind == nullptr || !kind->is_string()) return fail(invalid);
  const std::string& k = kind->get_ref<const std::string&>();
  if (k == "auto") {
    e.kind = BodyVersionKind::kAuto;
  } else if (k == "manual") {
    e.kind = BodyVersionKind::kManual;
  } else if (k == "beforeRestore") {
    e.kind = BodyVersionKind::kBeforeRestore;
  } else {
    return fail(E::invalid_rich_edit("version entry kind is invalid"));
  }
  const json::Document* id = field("id");
  if (id == nullptr || !id->is_string()) return fail(invalid);
  e.id = id->get<std::string>();
  const json::Document* label = field("label");
  if (label == nullptr || !optional_text(*label, e.label)) return fail(invalid);
  const json::Document* created = field("createdAt");
  auto created_at = created ? whole_number(*created) : std::nullopt;
  if (!created_at) return fail(invalid);
  e.createdAt = *created_at;
  const json::Document* author = field("authorPub");
  if (author == nullptr || !optional_text(*author, e.authorPub)) return fail(invalid);
  const json::Document* key = field("keyB64");
  if (key == nullptr || !key->is_string()) return fail(invalid);
  e.keyB64 = key->get<std::string>();
  const json::Document* size = field("size");
  auto size_value = size ? whole_number(*size) : std::nullopt;
  if (!size_value) return fail(invalid);
  e.size = *size_value;
  if (auto st = validate_version_entry(e); !st) return fail(st.error());
  return e;
}

std::string version_entry_json(const BodyVersionEntry& e) {
  std::string out;
  codecs::body::write_body_version_entry(out, e);
  return out;
}

void sort_version_entries(std::vector<BodyVersionEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const BodyVersionEntry& a, const BodyVersionEntry& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id < b.id;
  });
}

CompatStatus ensure_version_wire_size(std::string_view response_json) {
  if (response_json.size() > kMaxVersionWireBytes) {
    return fail(E::invalid_rich_edit("version wire payload exceeds the 64 MiB limit"));
  }
  return {};
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
