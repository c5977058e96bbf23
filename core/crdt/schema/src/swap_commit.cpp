#include "morva/crdt/swap_commit.h"

#include <algorithm>

#include "morva/codecs/body/structural_history.h"
#include "morva/crdt/block_conventions.h"
#include "morva/crdt/sevo_textkit_schema.h"
#include "morva/crdt/version_payload.h"
#include "support/encoding.h"
#include "support/json/json.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;
using sevo_body::BlockSnapshot;
using sevo_body::SiblingRangeSwap;
namespace json = support::json;
namespace schema = sevo_textkit_schema;

namespace {
std::vector<codecs::body::BlockSnapshot> block_records(const std::vector<BlockSnapshot>& blocks) {
  std::vector<codecs::body::BlockSnapshot> out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) out.push_back(block_snapshot_record(b));
  return out;
}

std::vector<codecs::body::SevoStructuralHistorySwap> swap_records(const std::vector<SevoStructuralHistorySwap>& swaps) {
  std::vector<codecs::body::SevoStructuralHistorySwap> out;
  out.reserve(swaps.size());
  for (const auto& s : swaps) out.push_back({s.parent, s.index, block_records(s.expected), block_records(s.restore)});
  return out;
}
}  // namespace

std::string structural_history_payload_json(const SevoStructuralHistoryPayload& p) {
  return codecs::body::write_structural_history_payload(
      {p.version, p.capabilityId, p.coalescingTextHandle, p.index, p.expectedBefore, p.expectedAfter,
       block_records(p.expected), block_records(p.restore), swap_records(p.swaps), swap_records(p.oppositeSwaps),
       p.selection, p.oppositeSelection, p.externalOwnerClones, p.oppositeExternalOwnerClones});
}

CompatResult<std::string> seal_structural_history_token(SevoStructuralHistoryPayload& payload) {
  payload.capabilityId = new_structural_capability_id();
  return seal_history_json(kStructuralHistoryDomain, structural_history_payload_json(payload));
}

CompatResult<std::string> open_structural_history_token(std::string_view token) {
  auto text = open_history_json(kStructuralHistoryDomain, token);
  if (!text) return text;
  // Sealed by this process, so its nesting is what the writer produced;
  // read with the version payload's bound all the same.
  auto doc = json::parse_document(*text, json::Dialect{2 * static_cast<int>(kMaxVersionBlockDepth) + 16, true, true, true});
  if (!doc || !doc->is_object()) return fail(E::invalid_structural_history_token());
  auto version = doc->find("version");
  auto id = doc->find("capabilityId");
  if (version == doc->end() || !version->is_number_unsigned() || version->get<uint64_t>() != 1 || id == doc->end() ||
      !id->is_string() || id->get_ref<const std::string&>().empty() ||
      !support::base64_decode(id->get_ref<const std::string&>())) {
    return fail(E::invalid_structural_history_token());
  }
  return text;
}

std::vector<BodyStructuralHandleRemap> remaps_matching_clones(
    const std::vector<BodyStructuralHandleRemap>& remaps, const std::vector<BodyStructuralExternalOwnerClone>& clones) {
  std::vector<BodyStructuralHandleRemap> out;
  for (const auto& r : remaps) {
    for (const auto& c : clones) {
      if (r.sourceHandle == c.sourceHandle && r.destinationHandle == c.destinationHandle) {
        out.push_back(r);
        break;
      }
    }
  }
  return out;
}

namespace {
std::vector<std::string> kinds_of(const std::vector<BlockSnapshot>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(block_node_kind(b.attrs));
  return out;
}

uint64_t range_end(const SiblingRangeSwap& s) {
  const uint64_t end = s.index + s.expected.size();
  return end < s.index ? UINT64_MAX : end;
}

CompatStatus validate_root_fast(const sevo_body::SevoBody& body, const std::vector<const SiblingRangeSwap*>& swaps,
                                schema::ContentRepeat repeat) {
  const uint64_t count = body.root_count();
  uint64_t removed = 0, inserted = 0;
  for (const SiblingRangeSwap* s : swaps) {
    if (range_end(*s) > count) return fail(E::invalid_rich_edit("sibling swap index is stale"));
    for (const auto& b : s->replacement) {
      auto ok = schema::uniform_content_accepts("doc", block_node_kind(b.attrs));
      if (!ok || !*ok) return fail(E::schema_content_mismatch("doc"));
    }
    removed += s->expected.size();
    inserted += s->replacement.size();
  }
  const uint64_t final_count = (count > removed ? count - removed : 0) + inserted;
  if (repeat == schema::ContentRepeat::kOneOrMore && final_count == 0) return fail(E::schema_content_mismatch("doc"));
  return {};
}
}  // namespace

CompatStatus validate_structural_swaps(const sevo_body::SevoBody& body, const std::vector<SiblingRangeSwap>& swaps) {
  std::vector<std::optional<std::string>> parents;
  for (const auto& s : swaps) {
    if (std::find(parents.begin(), parents.end(), s.parent) == parents.end()) parents.push_back(s.parent);
  }
  for (const auto& parent : parents) {
    std::vector<const SiblingRangeSwap*> mine;
    for (const auto& s : swaps) {
      if (s.parent == parent) mine.push_back(&s);
    }
    std::string parent_kind;
    std::vector<std::string> kinds;
    if (!parent) {
      auto doc = schema::node_schema("doc");
      if (doc && doc->get().content.kind == schema::ContentRule::Kind::kTerms && doc->get().content.terms.size() == 1 &&
          doc->get().content.terms[0].repeat != schema::ContentRepeat::kOne) {
        if (auto st = validate_root_fast(body, mine, doc->get().content.terms[0].repeat); !st) return st;
        continue;
      }
      auto outline = body.root_outline();
      if (!outline) return fail(E::body(outline.error()));
      parent_kind = "doc";
      for (const auto& attrs : *outline) kinds.push_back(block_node_kind(attrs));
    } else {
      auto outline = body.block_outline(*parent);
      if (!outline) return fail(E::body(outline.error()));
      parent_kind = block_node_kind(outline->attrs);
      for (const auto& attrs : outline->children) kinds.push_back(block_node_kind(attrs));
    }
    if (!schema::node_schema(parent_kind)) continue;
    std::stable_sort(mine.begin(), mine.end(),
                     [](const SiblingRangeSwap* a, const SiblingRangeSwap* b) { return a->index > b->index; });
    for (const SiblingRangeSwap* s : mine) {
      const uint64_t end = range_end(*s);
      if (end > kinds.size()) return fail(E::invalid_rich_edit("sibling swap index is stale"));
      kinds.erase(kinds.begin() + static_cast<ptrdiff_t>(s->index), kinds.begin() + static_cast<ptrdiff_t>(end));
      auto replacement = kinds_of(s->replacement);
      kinds.insert(kinds.begin() + static_cast<ptrdiff_t>(s->index), replacement.begin(), replacement.end());
    }
    if (!schema::validate_child_kinds(parent_kind, kinds)) return fail(E::schema_content_mismatch(parent_kind));
  }
  return {};
}

CompatResult<StructuralCommit> commit_structural_swaps(sevo_body::SevoBody& body, std::vector<SiblingRangeSwap> swaps,
                                                       std::vector<SevoStructuralHistorySwap> undo_swaps,
                                                       std::optional<BodyEditorSelection> selection_after,
                                                       std::optional<BodyEditorSelection> selection_before,
                                                       std::vector<BodyStructuralHandleRemap> handle_remaps,
                                                       std::vector<BodyStructuralExternalOwnerClone> clones) {
  SevoStructuralHistoryPayload payload;
  payload.swaps = std::move(undo_swaps);
  for (const auto& s : swaps) {
    payload.oppositeSwaps.push_back(
        {s.parent, static_cast<uint32_t>(s.index), s.expected, s.replacement});
  }
  payload.selection = std::move(selection_before);
  payload.oppositeSelection = selection_after;
  payload.oppositeExternalOwnerClones.clones = clones;
  payload.oppositeExternalOwnerClones.remaps = remaps_matching_clones(handle_remaps, clones);
  auto token = seal_structural_history_token(payload);
  if (!token) return fail(token.error());
  if (auto st = validate_structural_swaps(body, swaps); !st) return fail(st.error());
  if (auto st = body.replace_sibling_ranges(swaps); !st) return fail(E::body(st.error()));
  return StructuralCommit{std::move(*token), std::move(handle_remaps), std::move(clones)};
}

}  // namespace morva::crdt::sevo_textkit_compat
