#pragma once
// Version digests, the retention of automatic versions, and the outline and
// caret remapping after a restore. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morva/crdt/history_tokens.h"
#include "morva/crdt/version_payload.h"

namespace morva::crdt {


namespace sevo_textkit_compat {

inline constexpr std::string_view kFragmentDigestTag = "morva.body.version.fragment.v1";
inline constexpr std::string_view kIntegrityDigestTag = "morva.body.version.integrity.v1";
inline constexpr std::string_view kHistoryBoundaryTag = "morva.body.version.history-boundary.v1";
inline constexpr size_t kMaxKeptAutoVersions = 200;

struct OutlineEntry {
  std::vector<uint32_t> path;
  std::string handle;
  std::string kind;
  uint32_t textLength = 0;
  friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

// The block that held the caret before a restore.
struct SelectionBlockIdentity {
  std::vector<uint32_t> path;
  std::string handle;
  std::string kind;
};

std::string version_fragment_digest(support::ByteView payload);
CompatResult<std::string> version_integrity_digest(const BodyVersionEntry& entry, support::ByteView payload);
std::string version_history_boundary_token(std::string_view target_entry_id, std::string_view revision);
// Ids of automatic versions to drop after `added` was captured.
std::vector<std::string> prune_auto_versions(const std::vector<BodyVersionEntry>& stored, const BodyVersionEntry& added);
std::vector<OutlineEntry> restored_block_outline(const std::vector<sevo_body::BlockSnapshot>& roots);
std::pair<std::vector<BodyStructuralHandleRemap>, std::optional<BodyEditorSelection>> remap_restored_selection(
    const std::optional<BodyEditorSelection>& caret, const std::optional<SelectionBlockIdentity>& identity,
    const std::vector<OutlineEntry>& outline);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
