#pragma once
// Projection records of the body protocol: the attribute and mark forms that
// every other record reuses, the first projection form's runs (read inside
// replace-range guards) and the requests for projection pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

// One named attribute with a free JSON value, held whole (numbers keep the
// kind they were read as; object members are kept ordered by name).
struct BodyProjectionV2Attribute {
  std::string name;
  json::Document value;
  friend bool operator==(const BodyProjectionV2Attribute&, const BodyProjectionV2Attribute&) = default;
};
const json::Record<BodyProjectionV2Attribute>& json_descriptor(std::type_identity<BodyProjectionV2Attribute>);

// One mark on a run of projected or snapshotted text.
struct BodyProjectionV2Mark {
  std::string kind;
  std::vector<BodyProjectionV2Attribute> attributes;
  friend bool operator==(const BodyProjectionV2Mark&, const BodyProjectionV2Mark&) = default;
};
const json::Record<BodyProjectionV2Mark>& json_descriptor(std::type_identity<BodyProjectionV2Mark>);

// ---- First projection form: runs of a block's text with their marks.

struct BodyProjectionMark {
  std::string kind;
  // Absent or null: none. In the array form the value must be given.
  std::optional<std::string> value;
  // Absent: empty (null is refused).
  std::vector<BodyProjectionV2Attribute> attributes;
  friend bool operator==(const BodyProjectionMark&, const BodyProjectionMark&) = default;
};
const json::Record<BodyProjectionMark>& json_descriptor(std::type_identity<BodyProjectionMark>);

struct BodyProjectionRun {
  uint32_t locationUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  std::vector<BodyProjectionMark> marks;
  friend bool operator==(const BodyProjectionRun&, const BodyProjectionRun&) = default;
};
const json::Record<BodyProjectionRun>& json_descriptor(std::type_identity<BodyProjectionRun>);

// ---- Projection page requests, internally tagged by "type".

namespace projection_request {

// A window of the body's root blocks. Only this request may come without the
// two expected tokens (an editor without a copy yet).
struct RootPage {
  std::optional<std::string> expectedStateVectorB64;
  std::optional<std::string> expectedRevisionB64;
  uint32_t offset = 0;
  uint32_t maxNodes = 0;
  uint32_t maxDepth = 0;
  bool includeSchema = false;
  friend bool operator==(const RootPage&, const RootPage&) = default;
};
const json::Record<RootPage>& json_descriptor(std::type_identity<RootPage>);

// A window of the children of one node.
struct ChildPage {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string parentHandle;
  uint32_t offset = 0;
  uint32_t maxNodes = 0;
  uint32_t maxDepth = 0;
  friend bool operator==(const ChildPage&, const ChildPage&) = default;
};
const json::Record<ChildPage>& json_descriptor(std::type_identity<ChildPage>);

// One node with its descendants.
struct Subtree {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string handle;
  uint32_t maxNodes = 0;
  uint32_t maxDepth = 0;
  friend bool operator==(const Subtree&, const Subtree&) = default;
};
const json::Record<Subtree>& json_descriptor(std::type_identity<Subtree>);

// One node alone: the same keys as Subtree.
struct Node {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string handle;
  uint32_t maxNodes = 0;
  uint32_t maxDepth = 0;
  friend bool operator==(const Node&, const Node&) = default;
};
const json::Record<Node>& json_descriptor(std::type_identity<Node>);

}  // namespace projection_request

using BodyProjectionV2Request = std::variant<projection_request::RootPage, projection_request::ChildPage,
                                             projection_request::Subtree, projection_request::Node>;
namespace projection_request {
// Declared here so that lookup through the variant's alternatives finds it.
const json::TaggedEnum<BodyProjectionV2Request>& json_descriptor(std::type_identity<BodyProjectionV2Request>);
}  // namespace projection_request

// Most requests one batch may carry.
inline constexpr size_t kMaxProjectionBatchRequests = 256;

// Reads one request from complete JSON text (only whitespace may follow).
json::Result<BodyProjectionV2Request> read_projection_v2_request(std::string_view text);

// Reads a batch envelope {"requests": [...]} (lenient; "requests" required)
// and refuses an empty batch ("projection v2 batch request is empty") and
// one of more than 256 requests ("projection v2 batch request exceeds 256
// pages"). Gives the requests in array order.
json::Result<std::vector<BodyProjectionV2Request>> read_projection_v2_batch_request(std::string_view text);

}  // namespace morva::codecs::body
