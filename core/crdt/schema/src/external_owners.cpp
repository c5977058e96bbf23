#include "morva/crdt/external_owners.h"

#include <set>

#include "morva/crdt/mark_validation.h"
#include "morva/crdt/structural.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"
#include "support/json/utf8.h"
#include "support/uuid.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;
using Json = support::json::Document;

namespace {
CompatStatus reason(std::string_view r) { return fail(E::invalid_rich_edit(r)); }

// The 32-digit, hyphenated, braced and URN forms of a UUID.
bool is_uuid_text(std::string_view s) {
  if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") s.remove_prefix(9);
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() == 32) {
    std::string hyphenated = std::string(s.substr(0, 8)) + "-" + std::string(s.substr(8, 4)) + "-" +
                             std::string(s.substr(12, 4)) + "-" + std::string(s.substr(16, 4)) + "-" +
                             std::string(s.substr(20));
    return support::Uuid::parse(hyphenated).has_value();
  }
  return s.size() == 36 && support::Uuid::parse(s).has_value();
}

const std::string* stored_text(const StoredAttrs& attrs, std::string_view key) {
  auto it = attrs.find(std::string(key));
  return it == attrs.end() ? nullptr : std::get_if<std::string>(&it->second);
}

BodyProjectionV2Attribute* first_attribute(node_snapshot::Element& node, std::string_view name) {
  for (auto& a : node.attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// The element at `path` below `root`, or null when the path leaves the tree
// or ends at a text node.
const node_snapshot::Element* follow(const BodyStructuralNodeSnapshot& root, const std::vector<uint32_t>& path) {
  const auto* at = std::get_if<node_snapshot::Element>(&root.node);
  for (uint32_t i : path) {
    if (at == nullptr || i >= at->children.size()) return nullptr;
    at = std::get_if<node_snapshot::Element>(&at->children[i].node);
  }
  return at;
}

CompatStatus bind_walk(BodyStructuralNodeSnapshot& node, std::vector<uint32_t>& path, const CloneRequests& requests,
                  size_t& cursor, size_t& ordinal, CloneRecords& records, const BodyStructuralNodeSnapshot* expected) {
  auto* element = std::get_if<node_snapshot::Element>(&node.node);
  if (element == nullptr) return {};
  if (path.size() >= kMaxStructuralDepth) return reason("structural subtree is too deep");
  if (auto attribute = external_owner_identity_attribute(element->nodeKind)) {
    BodyProjectionV2Attribute* identity = first_attribute(*element, *attribute);
    if (identity == nullptr || !identity->value.is_string() || identity->value.get_ref<const std::string&>().empty()) {
      return reason("external-owner identity is missing or empty");
    }
    const std::string owner = identity->value.get<std::string>();
    bool keeps_owner = false;
    if (expected != nullptr) {
      if (const auto* same = follow(*expected, path); same != nullptr && same->nodeKind == element->nodeKind) {
        for (const auto& a : same->attributes) {
          if (a.name != *attribute) continue;
          keeps_owner = a.value.is_string() && !a.value.get_ref<const std::string&>().empty() &&
                        a.value.get_ref<const std::string&>() == owner;
          break;
        }
      }
    }
    if (!keeps_owner) {
      if (cursor >= requests.size()) return reason("external-owner request is incomplete");
      const auto& request = requests[cursor];
      if (auto st = validate_external_owner_request(request, element->nodeKind, *attribute, owner, std::nullopt); !st) {
        return st;
      }
      ++cursor;
      identity->value = request.destinationOwnerId;
      records.push_back({element->nodeKind, std::string(*attribute), owner, request.destinationOwnerId,
                         request.sourceHandle, path, std::nullopt, ordinal});
    }
    ++ordinal;
  }
  for (uint32_t i = 0; i < element->children.size(); ++i) {
    path.push_back(i);
    auto st = bind_walk(element->children[i], path, requests, cursor, ordinal, records, expected);
    path.pop_back();
    if (!st) return st;
  }
  return {};
}
}  // namespace

std::optional<std::string_view> external_owner_identity_attribute(std::string_view kind) {
  if (kind == "taskView" || kind == "databaseView") return std::string_view("blockId");
  if (kind == "uploadPlaceholder") return std::string_view("uploadId");
  return std::nullopt;
}

CompatStatus check_external_owner_field(std::string_view text) {
  if (text.empty() || text.size() > 4096 || trim_white_space(text).size() != text.size() ||
      has_control_character(text)) {
    return reason("external-owner field is not canonical or bounded");
  }
  return {};
}

CompatStatus validate_external_owner_request(const BodyStructuralExternalOwnerCloneRequest& request,
                                             std::string_view kind, std::string_view attribute,
                                             std::string_view owner_id,
                                             const std::optional<std::string>& expected_source_handle) {
  for (std::string_view field : {owner_id, std::string_view(request.destinationOwnerId),
                                 std::string_view(request.sourceHandle)}) {
    if (auto st = check_external_owner_field(field); !st) return st;
  }
  auto decoded = support::base64_decode(request.sourceHandle);
  if (!decoded) return reason("external-owner source handle is not canonical base64");
  std::string id(decoded->begin(), decoded->end());
  if (!support::json::is_utf8(id) || !is_uuid_text(id)) return reason("external-owner source handle is not a block identity");
  if (request.nodeKind != kind || request.identityAttribute != attribute || request.sourceOwnerId != owner_id ||
      (expected_source_handle && request.sourceHandle != *expected_source_handle) ||
      request.destinationOwnerId == owner_id) {
    return reason("external-owner request does not match its source provenance");
  }
  return {};
}

std::optional<std::string> external_owner_refusal(const BlockSnapshot& block) {
  std::vector<const BlockSnapshot*> stack{&block};
  while (!stack.empty()) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    const std::string kind = block_node_kind(b->attrs);
    if (kind == "taskView") return "duplicateSubtrees taskView requires an atomic host ViewDef clone";
    if (kind == "databaseView") return "duplicateSubtrees databaseView requires an atomic host ViewDef clone";
    if (kind == "uploadPlaceholder") return "duplicateSubtrees uploadPlaceholder requires upload-pipeline coordination";
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return std::nullopt;
}

std::vector<const BlockSnapshot*> collect_external_owner_blocks(const std::vector<BlockSnapshot>& blocks) {
  std::vector<const BlockSnapshot*> out;
  std::vector<const BlockSnapshot*> stack;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    if (external_owner_identity_attribute(block_node_kind(b->attrs))) out.push_back(b);
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

CompatStatus rekey_duplicated_subtree(const BlockSnapshot& source, BlockSnapshot& copy, std::vector<uint32_t>& path,
                                      bool clone_owned, const CloneRequests& requests, size_t& cursor,
                                      CloneRecords& records) {
  if (path.size() >= kMaxStructuralDepth) return reason("structural subtree is too deep");
  const std::string kind = block_node_kind(copy.attrs);
  auto attribute = external_owner_identity_attribute(kind);
  if (clone_owned && attribute) {
    const std::string* owner = stored_text(copy.attrs, *attribute);
    if (owner == nullptr || owner->empty()) return reason("external-owner identity is missing or empty");
    if (cursor >= requests.size()) return reason("external-owner request is incomplete");
    const auto& request = requests[cursor];
    const std::string source_handle = block_handle(source.id);
    if (auto st = validate_external_owner_request(request, kind, *attribute, *owner, source_handle); !st) return st;
    ++cursor;
    const std::string owner_id = *owner;
    copy.attrs[std::string(*attribute)] = request.destinationOwnerId;
    records.push_back({kind, std::string(*attribute), owner_id, request.destinationOwnerId, source_handle, path,
                       block_handle(copy.id), records.size()});
  } else if (const std::string* block_id = stored_text(copy.attrs, "blockId"); block_id != nullptr && !block_id->empty()) {
    copy.attrs["blockId"] = support::Uuid::v7().to_string();
  }
  if (source.children.size() != copy.children.size()) return reason("duplicateSubtrees clone topology mismatch");
  for (uint32_t i = 0; i < source.children.size(); ++i) {
    path.push_back(i);
    auto st = rekey_duplicated_subtree(source.children[i], copy.children[i], path, clone_owned, requests, cursor,
                                       records);
    path.pop_back();
    if (!st) return st;
  }
  return {};
}

CompatStatus bind_external_owner_clones(BodyStructuralNodeSnapshot& node, std::vector<uint32_t>& path,
                                        const CloneRequests& requests, size_t& cursor, size_t& ordinal,
                                        CloneRecords& records) {
  return bind_walk(node, path, requests, cursor, ordinal, records, nullptr);
}

CompatStatus bind_external_owner_clones_with_expected(BodyStructuralNodeSnapshot& node, std::vector<uint32_t>& path,
                                                      const CloneRequests& requests, size_t& cursor, size_t& ordinal,
                                                      CloneRecords& records,
                                                      const BodyStructuralNodeSnapshot& expected) {
  return bind_walk(node, path, requests, cursor, ordinal, records, &expected);
}

CompatStatus acknowledge_external_owner_clones(const std::vector<BlockSnapshot>& inserted, CloneRecords& records) {
  const auto blocks = collect_external_owner_blocks(inserted);
  for (auto& record : records) {
    if (record.ordinal >= blocks.size()) {
      return reason("external-owner acknowledgement does not cover the materialized output");
    }
    const BlockSnapshot& b = *blocks[record.ordinal];
    const std::string* owner = stored_text(b.attrs, record.identityAttribute);
    if (block_node_kind(b.attrs) != record.nodeKind || owner == nullptr || *owner != record.destinationOwnerId) {
      return reason("external-owner acknowledgement does not match the materialized output");
    }
    record.destinationHandle = block_handle(b.id);
  }
  return {};
}

CompatStatus check_external_owner_clone_sets(const std::vector<CloneRecords>& lists) {
  std::set<std::string> handles, sources, destinations;
  std::set<std::pair<size_t, std::vector<uint32_t>>> places;
  for (size_t k = 0; k < lists.size(); ++k) {
    for (const auto& r : lists[k]) {
      // Every set takes its entry before the check, whatever the others say.
      const bool new_handle = handles.insert(r.sourceHandle).second;
      const bool new_source = sources.insert(r.sourceOwnerId).second;
      const bool new_destination = destinations.insert(r.destinationOwnerId).second;
      const bool new_place = places.emplace(k, r.path).second;
      const bool fresh = new_handle && new_source && new_destination && new_place;
      if (!fresh || r.sourceOwnerId == r.destinationOwnerId) return reason("external-owner identities are not unique");
    }
  }
  for (const auto& s : sources) {
    if (destinations.count(s) > 0) return reason("external-owner source/destination identities overlap");
  }
  return {};
}

CompatResult<std::vector<std::pair<std::string, std::string>>> external_owner_destination_pairs(
    const CloneRecords& records) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : records) {
    if (!r.destinationHandle) return fail(E::invalid_rich_edit("external-owner destination was not materialized"));
    out.emplace_back(r.sourceHandle, *r.destinationHandle);
  }
  return out;
}

CompatResult<std::vector<BodyStructuralExternalOwnerClone>> materialized_external_owner_clones(
    const std::vector<CloneRecords>& groups) {
  std::vector<BodyStructuralExternalOwnerClone> out;
  for (const auto& group : groups) {
    for (const auto& r : group) {
      if (!r.destinationHandle) return fail(E::invalid_rich_edit("external-owner destination was not materialized"));
      out.push_back({r.nodeKind, r.identityAttribute, r.sourceOwnerId, r.destinationOwnerId, r.sourceHandle,
                     *r.destinationHandle});
    }
  }
  return out;
}

}  // namespace morva::crdt::sevo_textkit_compat
