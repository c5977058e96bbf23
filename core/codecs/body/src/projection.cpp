#include "morva/codecs/body/projection.h"

#include "morva/codecs/body/conventions.h"

namespace morva::codecs::body {

using json::defaulted;
using json::kLenient;
using json::optional;
using json::required;
using json::struct_name;
using json::variant_name;

const json::Record<BodyProjectionV2Attribute>& json_descriptor(std::type_identity<BodyProjectionV2Attribute>) {
  using T = BodyProjectionV2Attribute;
  static const json::Record<T> d(struct_name("BodyProjectionV2Attribute"), kLenient,
                                 {required<&T::name>("name"), required<&T::value>("value")});
  return d;
}

const json::Record<BodyProjectionV2Mark>& json_descriptor(std::type_identity<BodyProjectionV2Mark>) {
  using T = BodyProjectionV2Mark;
  static const json::Record<T> d(struct_name("BodyProjectionV2Mark"), kLenient,
                                 {required<&T::kind>("kind"), required<&T::attributes>("attributes")});
  return d;
}

const json::Record<BodyProjectionMark>& json_descriptor(std::type_identity<BodyProjectionMark>) {
  using T = BodyProjectionMark;
  static const json::Record<T> d(
      struct_name("BodyProjectionMark"), kLenient,
      {required<&T::kind>("kind"), optional<&T::value>("value"), defaulted<&T::attributes>("attributes")});
  return d;
}

const json::Record<BodyProjectionRun>& json_descriptor(std::type_identity<BodyProjectionRun>) {
  using T = BodyProjectionRun;
  static const json::Record<T> d(struct_name("BodyProjectionRun"), kLenient,
                                 {required<&T::locationUtf16>("locationUtf16"),
                                  required<&T::lengthUtf16>("lengthUtf16"), required<&T::marks>("marks")});
  return d;
}

namespace projection_request {

const json::Record<RootPage>& json_descriptor(std::type_identity<RootPage>) {
  using T = RootPage;
  static const json::Record<T> d(
      variant_name("BodyProjectionV2Request", "RootPage"), kLenient,
      {defaulted<&T::expectedStateVectorB64>("expectedStateVectorB64"),
       defaulted<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::offset>("offset"),
       required<&T::maxNodes>("maxNodes"), required<&T::maxDepth>("maxDepth"),
       defaulted<&T::includeSchema>("includeSchema")});
  return d;
}

const json::Record<ChildPage>& json_descriptor(std::type_identity<ChildPage>) {
  using T = ChildPage;
  static const json::Record<T> d(
      variant_name("BodyProjectionV2Request", "ChildPage"), kLenient,
      {required<&T::expectedStateVectorB64>("expectedStateVectorB64"),
       required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::parentHandle>("parentHandle"),
       required<&T::offset>("offset"), required<&T::maxNodes>("maxNodes"), required<&T::maxDepth>("maxDepth")});
  return d;
}

namespace {
template <class T>
std::vector<json::FieldDesc> node_request_fields() {
  return {required<&T::expectedStateVectorB64>("expectedStateVectorB64"),
          required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::handle>("handle"),
          required<&T::maxNodes>("maxNodes"), required<&T::maxDepth>("maxDepth")};
}
}  // namespace

const json::Record<Subtree>& json_descriptor(std::type_identity<Subtree>) {
  static const json::Record<Subtree> d(variant_name("BodyProjectionV2Request", "Subtree"), kLenient,
                                       node_request_fields<Subtree>());
  return d;
}

const json::Record<Node>& json_descriptor(std::type_identity<Node>) {
  static const json::Record<Node> d(variant_name("BodyProjectionV2Request", "Node"), kLenient,
                                    node_request_fields<Node>());
  return d;
}

const json::TaggedEnum<BodyProjectionV2Request>& json_descriptor(std::type_identity<BodyProjectionV2Request>) {
  static const json::TaggedEnum<BodyProjectionV2Request> d("BodyProjectionV2Request", "type",
                                                           {"rootPage", "childPage", "subtree", "node"});
  return d;
}

}  // namespace projection_request

namespace {
struct BatchEnvelope {
  std::vector<BodyProjectionV2Request> requests;
};
const json::Record<BatchEnvelope>& json_descriptor(std::type_identity<BatchEnvelope>) {
  static const json::Record<BatchEnvelope> d(struct_name("BodyProjectionV2BatchRequestEnvelope"), kLenient,
                                             {required<&BatchEnvelope::requests>("requests")});
  return d;
}
}  // namespace

json::Result<BodyProjectionV2Request> read_projection_v2_request(std::string_view text) {
  return read_body_text<BodyProjectionV2Request>(text);
}

json::Result<std::vector<BodyProjectionV2Request>> read_projection_v2_batch_request(std::string_view text) {
  auto env = read_body_text<BatchEnvelope>(text);
  if (!env) return support::fail(env.error());
  if (env->requests.empty()) return support::fail(json::Error("projection v2 batch request is empty"));
  if (env->requests.size() > kMaxProjectionBatchRequests) {
    return support::fail(json::Error("projection v2 batch request exceeds " +
                                     std::to_string(kMaxProjectionBatchRequests) + " pages"));
  }
  return std::move(env->requests);
}

}  // namespace morva::codecs::body
