#pragma once
// Version payloads (a page body's blocks at capture time, behind the header
// "morva-sevo-ver-v1\n") and version entries, with the checks every version
// request makes. Version keys are checked here but never copied into error
// texts, so they cannot reach logs or traces.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/body/block_snapshot.h"
#include "morva/codecs/body/limits.h"
#include "morva/codecs/body/versions.h"
#include "morva/crdt/compat_error.h"
#include "morva/crdt/sevo_body.h"
#include "support/bytes.h"
#include "support/json/document.h"

namespace morva::crdt {

using codecs::body::BodyVersionEntry;
using codecs::body::BodyVersionKind;

namespace sevo_textkit_compat {

inline constexpr std::string_view kVersionPayloadHeader = codecs::body::kVersionPayloadMagic;
inline constexpr size_t kMaxVersionPayloadBytes = 64u << 20;
inline constexpr size_t kMaxVersionWireBytes = 64u << 20;
// Deepest block nesting a payload may hold; the reader's JSON nesting bound
// follows from it, so every payload written can be read back.
inline constexpr uint32_t kMaxVersionBlockDepth = 256;

// One block with its subtree as the body protocol's block snapshot record.
codecs::body::BlockSnapshot block_snapshot_record(const sevo_body::BlockSnapshot& block);
CompatResult<support::Bytes> encode_version_payload(const std::vector<sevo_body::BlockSnapshot>& roots);
CompatResult<std::vector<sevo_body::BlockSnapshot>> decode_version_payload(support::ByteView payload);
CompatStatus ensure_unique_block_ids(const std::vector<sevo_body::BlockSnapshot>& roots);
std::vector<std::string> collect_block_ids(const std::vector<sevo_body::BlockSnapshot>& blocks);
CompatResult<support::Bytes> decode_canonical_base64(std::string_view text, size_t max_bytes);
CompatStatus validate_version_key(std::string_view text);
CompatStatus validate_version_digest(std::string_view text);
CompatStatus validate_version_identifier(const std::optional<std::string>& text);
CompatStatus validate_version_label(const std::optional<std::string>& text);
CompatStatus validate_version_contract(uint32_t version, std::string_view page_id, std::string_view session_id,
                                       uint64_t route_generation);
CompatStatus validate_version_entry(const BodyVersionEntry& entry);
CompatResult<BodyVersionEntry> version_entry_from_json(const support::json::Document& value);
// The entry as the body protocol writes it (keys in declared order).
std::string version_entry_json(const BodyVersionEntry& entry);
// Newest first; equal times by id.
void sort_version_entries(std::vector<BodyVersionEntry>& entries);
CompatStatus ensure_version_wire_size(std::string_view response_json);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
