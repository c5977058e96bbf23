#pragma once
// The one gate through which structural edits change the block tree: the
// structural history payload is sealed into its undo token, every parent the
// swaps touch is checked against the schema's content rule, and all swaps
// are committed in one body commit.
//
// The token is sealed before anything is checked and handed back together
// with the success of the commit, so a caller that fails while assembling
// its answer afterwards still holds the undo token of the change it made.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morva/codecs/body/structural_history.h"
#include "morva/crdt/compat_error.h"
#include "morva/crdt/history_tokens.h"
#include "morva/crdt/sevo_body.h"
#include "morva/crdt/version_history.h"

namespace morva::crdt {

struct SevoStructuralHistorySwap {
  std::optional<std::string> parent;
  uint32_t index = 0;
  std::vector<sevo_body::BlockSnapshot> expected;
  std::vector<sevo_body::BlockSnapshot> restore;
};


using codecs::body::SevoStructuralHistoryOwnerClones;

struct SevoStructuralHistoryPayload {
  uint32_t version = 1;
  std::string capabilityId;
  std::optional<std::string> coalescingTextHandle;
  uint32_t index = 0;
  std::optional<std::string> expectedBefore;
  std::optional<std::string> expectedAfter;
  std::vector<sevo_body::BlockSnapshot> expected;
  std::vector<sevo_body::BlockSnapshot> restore;
  std::vector<SevoStructuralHistorySwap> swaps;
  std::vector<SevoStructuralHistorySwap> oppositeSwaps;
  std::optional<BodyEditorSelection> selection;
  std::optional<BodyEditorSelection> oppositeSelection;
  SevoStructuralHistoryOwnerClones externalOwnerClones;
  SevoStructuralHistoryOwnerClones oppositeExternalOwnerClones;
};

namespace sevo_textkit_compat {

// The payload's compact JSON (keys in their fixed order, optional parts left
// out when absent or empty).
std::string structural_history_payload_json(const SevoStructuralHistoryPayload& payload);
// Gives the payload a fresh capability id and seals it.
CompatResult<std::string> seal_structural_history_token(SevoStructuralHistoryPayload& payload);
// The payload text of a token whose version is 1 and whose capability id is
// non-empty standard Base64.
CompatResult<std::string> open_structural_history_token(std::string_view token);

// Remaps whose two handles equal those of one of the clones, in order.
std::vector<BodyStructuralHandleRemap> remaps_matching_clones(
    const std::vector<BodyStructuralHandleRemap>& remaps, const std::vector<BodyStructuralExternalOwnerClone>& clones);

// Checks every parent's children after the swaps against its content rule.
CompatStatus validate_structural_swaps(const sevo_body::SevoBody& body,
                                       const std::vector<sevo_body::SiblingRangeSwap>& swaps);

struct StructuralCommit {
  std::string structural_history_token;
  std::vector<BodyStructuralHandleRemap> handle_remaps;
  std::vector<BodyStructuralExternalOwnerClone> external_owner_clones;
};

// Seals the history, validates, and commits all swaps. On failure the body
// is unchanged; on success the token describes the committed change.
CompatResult<StructuralCommit> commit_structural_swaps(sevo_body::SevoBody& body,
                                                       std::vector<sevo_body::SiblingRangeSwap> swaps,
                                                       std::vector<SevoStructuralHistorySwap> undo_swaps,
                                                       std::optional<BodyEditorSelection> selection_after,
                                                       std::optional<BodyEditorSelection> selection_before,
                                                       std::vector<BodyStructuralHandleRemap> handle_remaps,
                                                       std::vector<BodyStructuralExternalOwnerClone> clones);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
