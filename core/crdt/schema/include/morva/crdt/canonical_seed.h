#pragma once
// The canonical dump: an engine-neutral JSON description of a page body (an
// XML-like fragment of element and text nodes), its conversion into
// structural subtree snapshots, and the deterministic stress document.
//
// Every failure is the core's Serialization error with the message
// "canonical seed: <detail>" (shown as "serialization error: canonical seed:
// ..." at the call interface).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crdt/body_records.h"
#include "morva/error/error.h"
#include "support/json/document.h"
#include "support/result.h"

namespace morva::crdt::canonical_seed {

inline constexpr uint32_t kMaxStructuralNodes = 100000;
inline constexpr uint32_t kMaxStructuralDepth = 256;
inline constexpr uint32_t kMaxStressBlocks = 100000;
inline constexpr uint32_t kMaxStressBlockLength = 4096;

template <class T>
using SeedResult = support::Result<T, error::Error>;

// The Serialization error carrying "canonical seed: " + detail.
error::Error canonical_seed_error(std::string_view detail);

// Converts one canonical node at `depth` (1 for a top-level node), counting
// nodes of its subtree in `counter`. Recursion is bounded by the depth limit.
SeedResult<BodyStructuralNodeSnapshot> canonical_node_to_structural(const support::json::Document& node,
                                                                    uint32_t depth, uint32_t& counter);
// The runs of a "#text" node: non-empty inserts, neighbours with equal marks joined.
SeedResult<std::vector<BodyStructuralTextRun>> canonical_text_runs(const support::json::Document& node);

// Reads a canonical dump (or a fixture object holding it under "canonical")
// into one subtree snapshot per top-level node.
SeedResult<std::vector<BodyStructuralSubtreeSnapshot>> root_subtrees_from_canonical_json(std::string_view text);
// `blocks` paragraphs of `length` characters each, as compact JSON with
// sorted keys. Requires nothing; out-of-range counts are errors.
SeedResult<std::string> stress_canonical_json(uint32_t blocks, uint32_t length);

}  // namespace morva::crdt::canonical_seed
