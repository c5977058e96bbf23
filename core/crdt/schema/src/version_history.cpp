#include "morva/crdt/version_history.h"

#include <limits>
#include <set>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::crdt::sevo_textkit_compat {

std::string version_fragment_digest(support::ByteView payload) {
  return support::base64_encode(support::TaggedSha256(kFragmentDigestTag).field(payload).finish());
}

CompatResult<std::string> version_integrity_digest(const BodyVersionEntry& entry, support::ByteView payload) {
  const std::string json = version_entry_json(entry);
  return support::base64_encode(support::TaggedSha256(kIntegrityDigestTag).field(json).field(payload).finish());
}

std::string version_history_boundary_token(std::string_view target_entry_id, std::string_view revision) {
  return support::base64_encode(support::TaggedSha256(kHistoryBoundaryTag)
                                    .field(target_entry_id)
                                    .raw(support::as_bytes(revision))
                                    .finish());
}

namespace {
int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
}  // namespace

std::vector<std::string> prune_auto_versions(const std::vector<BodyVersionEntry>& stored,
                                             const BodyVersionEntry& added) {
  std::vector<BodyVersionEntry> autos;
  for (const auto& e : stored) {
    if (e.kind == BodyVersionKind::kAuto) autos.push_back(e);
  }
  if (added.kind == BodyVersionKind::kAuto) autos.push_back(added);
  sort_version_entries(autos);
  const int64_t now = added.createdAt;
  std::set<std::string> kept;
  std::set<int64_t> hours, days;
  for (const auto& e : autos) {
    const int64_t age = saturating_sub(now, e.createdAt);
    bool keep = false;
    if (age <= 86400000) {
      keep = true;
    } else if (age <= 2592000000) {
      keep = hours.insert(floor_div(e.createdAt, 3600000)).second;
    } else {
      keep = days.insert(floor_div(e.createdAt, 86400000)).second;
    }
    if (keep && kept.size() < kMaxKeptAutoVersions) kept.insert(e.id);
  }
  std::vector<std::string> dropped;
  for (const auto& e : autos) {
    if (kept.count(e.id) == 0) dropped.push_back(e.id);
  }
  return dropped;
}

std::vector<OutlineEntry> restored_block_outline(const std::vector<sevo_body::BlockSnapshot>& roots) {
  std::vector<OutlineEntry> out;
  struct Frame {
    const sevo_body::BlockSnapshot* block;
    std::vector<uint32_t> path;
  };
  std::vector<Frame> stack;
  for (size_t i = roots.size(); i-- > 0;) stack.push_back({&roots[i], {static_cast<uint32_t>(i)}});
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    out.push_back({f.path, block_handle(f.block->id), block_node_kind(f.block->attrs), utf16_length(f.block->text)});
    for (size_t i = f.block->children.size(); i-- > 0;) {
      std::vector<uint32_t> path = f.path;
      path.push_back(static_cast<uint32_t>(i));
      stack.push_back({&f.block->children[i], std::move(path)});
    }
  }
  return out;
}

std::pair<std::vector<BodyStructuralHandleRemap>, std::optional<BodyEditorSelection>> remap_restored_selection(
    const std::optional<BodyEditorSelection>& caret, const std::optional<SelectionBlockIdentity>& identity,
    const std::vector<OutlineEntry>& outline) {
  if (!caret || !identity) return {{}, std::nullopt};
  for (const auto& e : outline) {
    if (e.handle == identity->handle) {
      return {{}, BodyEditorSelection{e.handle, std::min(caret->offsetUtf16, e.textLength)}};
    }
  }
  for (const auto& e : outline) {
    if (e.path == identity->path && e.kind == identity->kind) {
      return {{BodyStructuralHandleRemap{identity->handle, e.handle}},
              BodyEditorSelection{e.handle, std::min(caret->offsetUtf16, e.textLength)}};
    }
  }
  return {{}, std::nullopt};
}

}  // namespace morva::crdt::sevo_textkit_compat
