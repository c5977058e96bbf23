#pragma once
// Copies of nodes that own a resource outside the page body (task views,
// database views, upload placeholders): refusing them, binding the
// application's clone requests to the copies in document order, checking
// provenance and uniqueness, and acknowledging the clones against the
// inserted blocks. Walks are capped at kMaxStructuralDepth levels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/body_records.h"

namespace morva::crdt {

using codecs::body::BodyStructuralExternalOwnerCloneRequest;

struct ExternalOwnerCloneRecord {
  std::string nodeKind;
  std::string identityAttribute;
  std::string sourceOwnerId;
  std::string destinationOwnerId;
  std::string sourceHandle;
  std::vector<uint32_t> path;
  std::optional<std::string> destinationHandle;
  size_t ordinal = 0;
  friend bool operator==(const ExternalOwnerCloneRecord&, const ExternalOwnerCloneRecord&) = default;
};

namespace sevo_textkit_compat {

using CloneRequests = std::vector<BodyStructuralExternalOwnerCloneRequest>;
using CloneRecords = std::vector<ExternalOwnerCloneRecord>;

// The identity attribute of an external-owner kind; nothing for other kinds.
std::optional<std::string_view> external_owner_identity_attribute(std::string_view kind);
CompatStatus check_external_owner_field(std::string_view text);
CompatStatus validate_external_owner_request(const BodyStructuralExternalOwnerCloneRequest& request,
                                             std::string_view kind, std::string_view attribute,
                                             std::string_view owner_id,
                                             const std::optional<std::string>& expected_source_handle);
std::optional<std::string> external_owner_refusal(const BlockSnapshot& block);
std::vector<const BlockSnapshot*> collect_external_owner_blocks(const std::vector<BlockSnapshot>& blocks);
CompatStatus rekey_duplicated_subtree(const BlockSnapshot& source, BlockSnapshot& copy, std::vector<uint32_t>& path,
                                      bool clone_owned, const CloneRequests& requests, size_t& cursor,
                                      CloneRecords& records);
CompatStatus bind_external_owner_clones(BodyStructuralNodeSnapshot& node, std::vector<uint32_t>& path,
                                        const CloneRequests& requests, size_t& cursor, size_t& ordinal,
                                        CloneRecords& records);
CompatStatus bind_external_owner_clones_with_expected(BodyStructuralNodeSnapshot& node, std::vector<uint32_t>& path,
                                                      const CloneRequests& requests, size_t& cursor, size_t& ordinal,
                                                      CloneRecords& records,
                                                      const BodyStructuralNodeSnapshot& expected);
CompatStatus acknowledge_external_owner_clones(const std::vector<BlockSnapshot>& inserted, CloneRecords& records);
CompatStatus check_external_owner_clone_sets(const std::vector<CloneRecords>& lists);
// (source handle, destination handle) of each record; InvalidRichEdit
// "external-owner destination was not materialized" for a record not yet
// acknowledged.
CompatResult<std::vector<std::pair<std::string, std::string>>> external_owner_destination_pairs(
    const CloneRecords& records);
// The records of all groups, in group order, in the form results carry.
CompatResult<std::vector<BodyStructuralExternalOwnerClone>> materialized_external_owner_clones(
    const std::vector<CloneRecords>& groups);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
