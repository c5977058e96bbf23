#pragma once
// Find in a page body: document-wide search over the visible text of every
// block (inline nodes shown as their plain text), reported as UTF-16 ranges
// in the blocks' stored text. Reads the body in windows of 256 root blocks
// and walks each window with an explicit stack.
#include <cstdint>
#include <string>
#include <vector>

#include "morva/crdt/compat_error.h"
#include "morva/crdt/sevo_body.h"

namespace morva::crdt::sevo_textkit_compat {

struct BodyFindRequest {
  std::string query;
  bool caseSensitive = false;
  uint32_t maxMatches = 500;
};

struct BodyFindRange {
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  friend bool operator==(const BodyFindRange&, const BodyFindRange&) = default;
};

struct BodyFindBlockMatch {
  std::string handle;
  std::vector<BodyFindRange> ranges;  // text order, never empty
  friend bool operator==(const BodyFindBlockMatch&, const BodyFindBlockMatch&) = default;
};

struct BodyFindResponse {
  uint32_t version = 1;
  std::string coordinateSpace = "blockStorageUtf16";
  bool caseSensitive = false;
  uint32_t matchCount = 0;
  bool truncated = false;
  std::vector<BodyFindBlockMatch> blocks;
};

inline constexpr uint32_t kMaxFindQueryUtf16 = 256;
inline constexpr uint32_t kMaxFindMatches = 5000;

// The unconditional full lower-case mapping of one character (no language
// tailoring, no context): one to three characters.
std::u32string lower_case_mapping(char32_t cp);

CompatResult<BodyFindResponse> find(const sevo_body::SevoBody& body, const BodyFindRequest& request);

}  // namespace morva::crdt::sevo_textkit_compat
