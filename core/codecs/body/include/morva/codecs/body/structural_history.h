#pragma once
// Structural history: what the core keeps to undo one structural edit,
// sealed into an undo token. All records here are strict.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/body/block_snapshot.h"
#include "morva/codecs/body/selection.h"
#include "morva/codecs/body/structural.h"
#include "support/bytes.h"
#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

// Under `parent` (none: the top level), the run of siblings from `index`
// that must match `expected` is replaced by `restore`.
struct SevoStructuralHistorySwap {
  std::optional<std::string> parent;
  uint32_t index = 0;
  std::vector<BlockSnapshot> expected;
  std::vector<BlockSnapshot> restore;
  friend bool operator==(const SevoStructuralHistorySwap&, const SevoStructuralHistorySwap&) = default;
};
const json::Record<SevoStructuralHistorySwap>& json_descriptor(std::type_identity<SevoStructuralHistorySwap>);

// The external owner clones and handle remaps of one direction of a step.
// Each list is left out of the written form when empty.
struct SevoStructuralHistoryOwnerClones {
  std::vector<BodyStructuralExternalOwnerClone> clones;
  std::vector<BodyStructuralHandleRemap> remaps;
  bool empty() const { return clones.empty() && remaps.empty(); }
  friend bool operator==(const SevoStructuralHistoryOwnerClones&, const SevoStructuralHistoryOwnerClones&) = default;
};
const json::Record<SevoStructuralHistoryOwnerClones>& json_descriptor(
    std::type_identity<SevoStructuralHistoryOwnerClones>);

// One structural history step. Written with "coalescingTextHandle",
// "selection" and "oppositeSelection" left out when none, the swap lists
// when empty and each owner-clone set when both its lists are empty;
// "expectedBefore" and "expectedAfter" are written as null when none.
struct SevoStructuralHistoryPayload {
  uint32_t version = 1;
  std::string capabilityId;
  std::optional<std::string> coalescingTextHandle;
  uint32_t index = 0;
  std::optional<std::string> expectedBefore;
  std::optional<std::string> expectedAfter;
  std::vector<BlockSnapshot> expected;
  std::vector<BlockSnapshot> restore;
  std::vector<SevoStructuralHistorySwap> swaps;
  std::vector<SevoStructuralHistorySwap> oppositeSwaps;
  std::optional<BodyEditorSelection> selection;
  std::optional<BodyEditorSelection> oppositeSelection;
  SevoStructuralHistoryOwnerClones externalOwnerClones;
  SevoStructuralHistoryOwnerClones oppositeExternalOwnerClones;
  friend bool operator==(const SevoStructuralHistoryPayload&, const SevoStructuralHistoryPayload&) = default;
};
const json::Record<SevoStructuralHistoryPayload>& json_descriptor(std::type_identity<SevoStructuralHistoryPayload>);

json::Result<SevoStructuralHistoryPayload> read_structural_history_payload(support::ByteView bytes);
std::string write_structural_history_payload(const SevoStructuralHistoryPayload& payload);

}  // namespace morva::codecs::body
