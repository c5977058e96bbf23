#include "morva/codecs/sync/body_replies.h"

namespace morva::codecs {

namespace {

// The common head followed by the reply's own members.
template <class R>
std::vector<json::FieldDesc> with_head(std::vector<json::FieldDesc> rest) {
  std::vector<json::FieldDesc> fields{json::required<&R::version>("version"), json::required<&R::pageId>("pageId"),
                                      json::required<&R::sessionId>("sessionId"),
                                      json::required<&R::routeGeneration>("routeGeneration")};
  fields.insert(fields.end(), rest.begin(), rest.end());
  return fields;
}

}  // namespace

const json::Record<BodyCommentRelativeAnchorMintResponse>& json_descriptor(
    std::type_identity<BodyCommentRelativeAnchorMintResponse>) {
  using R = BodyCommentRelativeAnchorMintResponse;
  static const json::Record<R> d(
      json::struct_name("BodyCommentRelativeAnchorMintResponse"), json::kLenient,
      with_head<R>({json::required<&R::requestId>("requestId"), json::required<&R::token>("token"),
                    json::required<&R::stateVectorB64>("stateVectorB64"), json::required<&R::revisionB64>("revisionB64"),
                    json::required<&R::ranges>("ranges"), json::required<&R::anchorText>("anchorText")}));
  return d;
}

const json::Record<BodyCommentRelativeAnchorResolveResponse>& json_descriptor(
    std::type_identity<BodyCommentRelativeAnchorResolveResponse>) {
  using R = BodyCommentRelativeAnchorResolveResponse;
  static const json::Record<R> d(
      json::struct_name("BodyCommentRelativeAnchorResolveResponse"), json::kLenient,
      with_head<R>({json::required<&R::requestId>("requestId"), json::required<&R::token>("token"),
                    json::required<&R::stateVectorB64>("stateVectorB64"), json::required<&R::revisionB64>("revisionB64"),
                    json::required<&R::status>("status"), json::required<&R::ranges>("ranges"),
                    json::required<&R::anchorText>("anchorText")}));
  return d;
}

const json::Record<BodyCommentReadResponse>& json_descriptor(std::type_identity<BodyCommentReadResponse>) {
  using R = BodyCommentReadResponse;
  static const json::Record<R> d(
      json::struct_name("BodyCommentReadResponse"), json::kLenient,
      with_head<R>({json::required<&R::requestId>("requestId"), json::required<&R::threadId>("threadId"),
                    json::required<&R::threadRevisionB64>("threadRevisionB64"),
                    json::required<&R::stateVectorB64>("stateVectorB64"), json::required<&R::revisionB64>("revisionB64"),
                    json::optional<&R::thread>("thread")}));
  return d;
}

const json::Record<BodyCommentMutationResponse>& json_descriptor(std::type_identity<BodyCommentMutationResponse>) {
  using R = BodyCommentMutationResponse;
  static const json::Record<R> d(
      json::struct_name("BodyCommentMutationResponse"), json::kLenient,
      with_head<R>({json::required<&R::requestId>("requestId"), json::required<&R::threadId>("threadId"),
                    json::required<&R::action>("action"), json::required<&R::changed>("changed"),
                    json::required<&R::threadRevisionB64>("threadRevisionB64"),
                    json::required<&R::updateB64>("updateB64"), json::required<&R::stateVectorB64>("stateVectorB64"),
                    json::required<&R::revisionB64>("revisionB64"), json::optional<&R::thread>("thread"),
                    json::optional<&R::historyToken>("historyToken").omitted_when_empty(),
                    json::required<&R::structuralHandleRemaps>("structuralHandleRemaps"),
                    json::optional<&R::selection>("selection").omitted_when_empty()}));
  return d;
}

const json::Record<BodyVersionListResponse>& json_descriptor(std::type_identity<BodyVersionListResponse>) {
  using R = BodyVersionListResponse;
  static const json::Record<R> d(json::struct_name("BodyVersionListResponse"), json::kLenient,
                                 with_head<R>({json::required<&R::entries>("entries"),
                                               json::required<&R::stateVectorB64>("stateVectorB64"),
                                               json::required<&R::revisionB64>("revisionB64")}));
  return d;
}

const json::Record<BodyVersionCaptureResponse>& json_descriptor(std::type_identity<BodyVersionCaptureResponse>) {
  using R = BodyVersionCaptureResponse;
  static const json::Record<R> d(
      json::struct_name("BodyVersionCaptureResponse"), json::kLenient,
      with_head<R>({json::required<&R::changed>("changed"), json::required<&R::entry>("entry"),
                    json::required<&R::fragmentStateB64>("fragmentStateB64"),
                    json::required<&R::fragmentSha256B64>("fragmentSha256B64"),
                    json::required<&R::integritySha256B64>("integritySha256B64"),
                    json::required<&R::entryUpdateB64>("entryUpdateB64"),
                    json::required<&R::prunedEntryIds>("prunedEntryIds"),
                    json::required<&R::stateVectorB64>("stateVectorB64"),
                    json::required<&R::revisionB64>("revisionB64")}));
  return d;
}

const json::Record<BodyVersionRestoreResponse>& json_descriptor(std::type_identity<BodyVersionRestoreResponse>) {
  using R = BodyVersionRestoreResponse;
  static const json::Record<R> d(
      json::struct_name("BodyVersionRestoreResponse"), json::kLenient,
      with_head<R>({json::required<&R::changed>("changed"),
                    json::required<&R::beforeRestoreEntry>("beforeRestoreEntry"),
                    json::required<&R::beforeRestoreFragmentStateB64>("beforeRestoreFragmentStateB64"),
                    json::required<&R::beforeRestoreFragmentSha256B64>("beforeRestoreFragmentSha256B64"),
                    json::required<&R::beforeRestoreIntegritySha256B64>("beforeRestoreIntegritySha256B64"),
                    json::required<&R::beforeRestoreEntryUpdateB64>("beforeRestoreEntryUpdateB64"),
                    json::required<&R::updateB64>("updateB64"), json::required<&R::stateVectorB64>("stateVectorB64"),
                    json::required<&R::revisionB64>("revisionB64"),
                    json::required<&R::historyBoundaryToken>("historyBoundaryToken"),
                    json::required<&R::structuralHandleRemaps>("structuralHandleRemaps"),
                    json::optional<&R::selection>("selection").omitted_when_empty()}));
  return d;
}

const json::Record<StructuralContentReceipt>& json_descriptor(std::type_identity<StructuralContentReceipt>) {
  using R = StructuralContentReceipt;
  static const json::Record<R> d(json::struct_name("StructuralContentReceipt"), json::kLenient,
                                 {json::required<&R::rootCount>("rootCount"), json::required<&R::nodeCount>("nodeCount"),
                                  json::required<&R::textLengthUtf16>("textLengthUtf16"),
                                  json::required<&R::contentSha256>("contentSha256"),
                                  json::required<&R::envelopeBytes>("envelopeBytes")});
  return d;
}

namespace reprojection {

const json::Record<Subtrees>& json_descriptor(std::type_identity<Subtrees>) {
  static const json::Record<Subtrees> d(json::variant_name("BodyProjectionV2ReprojectionHint", "Subtrees"),
                                         json::kStrict, {json::required<&Subtrees::handles>("handles")});
  return d;
}

const json::Record<ChildPages>& json_descriptor(std::type_identity<ChildPages>) {
  static const json::Record<ChildPages> d(json::variant_name("BodyProjectionV2ReprojectionHint", "ChildPages"),
                                           json::kStrict,
                                           {json::required<&ChildPages::parentHandles>("parentHandles")});
  return d;
}

const json::Record<RootSplice>& json_descriptor(std::type_identity<RootSplice>) {
  static const json::Record<RootSplice> d(json::variant_name("BodyProjectionV2ReprojectionHint", "RootSplice"),
                                           json::kStrict,
                                           {json::required<&RootSplice::index>("index"),
                                            json::required<&RootSplice::deleteCount>("deleteCount"),
                                            json::required<&RootSplice::insertedHandles>("insertedHandles")});
  return d;
}

const json::Record<RootMove>& json_descriptor(std::type_identity<RootMove>) {
  static const json::Record<RootMove> d(json::variant_name("BodyProjectionV2ReprojectionHint", "RootMove"),
                                         json::kStrict,
                                         {json::required<&RootMove::from>("from"),
                                          json::required<&RootMove::count>("count"), json::required<&RootMove::to>("to"),
                                          json::required<&RootMove::insertedHandles>("insertedHandles")});
  return d;
}

const json::TaggedEnum<BodyProjectionV2ReprojectionHint>& json_descriptor(
    std::type_identity<BodyProjectionV2ReprojectionHint>) {
  static const json::TaggedEnum<BodyProjectionV2ReprojectionHint> d(
      "BodyProjectionV2ReprojectionHint", "type",
      {"none", "subtrees", "childPages", "rootPage", "rootSplice", "rootMove"});
  return d;
}

}  // namespace reprojection

void set_delta_log(json::Document& envelope, const std::vector<std::string>& delta_log) {
  envelope["delta_log"] = delta_log;
}

support::Result<std::string, std::string> bound_reply(std::string text, std::string_view kind) {
  if (text.size() > kBodyReplyLimit) {
    return support::fail(std::string(kind) + " wire payload exceeds the 64 MiB limit");
  }
  return text;
}

const json::Record<BodyVersionRestoreRequest>& json_descriptor(std::type_identity<BodyVersionRestoreRequest>) {
  using R = BodyVersionRestoreRequest;
  static const json::Record<R> d(
      json::struct_name("BodyVersionRestoreRequest"), json::kStrict,
      {json::required<&R::version>("version"), json::required<&R::pageId>("pageId"),
       json::required<&R::sessionId>("sessionId"), json::required<&R::routeGeneration>("routeGeneration"),
       json::required<&R::expectedStateVectorB64>("expectedStateVectorB64"),
       json::required<&R::expectedRevisionB64>("expectedRevisionB64"),
       json::required<&R::targetEntry>("targetEntry"),
       json::required<&R::targetFragmentStateB64>("targetFragmentStateB64"),
       json::required<&R::targetFragmentSha256B64>("targetFragmentSha256B64"),
       json::required<&R::targetIntegritySha256B64>("targetIntegritySha256B64"),
       json::required<&R::beforeRestoreEntryId>("beforeRestoreEntryId"),
       json::required<&R::beforeRestoreCreatedAt>("beforeRestoreCreatedAt"),
       json::optional<&R::authorPub>("authorPub"), json::required<&R::beforeRestoreKeyB64>("beforeRestoreKeyB64"),
       json::defaulted<&R::beforeRestoreAlreadyPersisted>("beforeRestoreAlreadyPersisted"),
       json::optional<&R::selection>("selection").omitted_when_empty()});
  return d;
}

support::Result<BodyVersionRestoreRequest, std::string> parse_body_version_restore_request(std::string_view text) {
  if (text.size() > kRestoreRequestLimit) {
    return support::fail("body version restore request exceeds " + std::to_string(kRestoreRequestLimit) + " bytes");
  }
  // A body protocol record: its nesting limit is the body protocol's.
  auto r = json::read_text<BodyVersionRestoreRequest>(text, json::kBodyProtocol);
  if (!r) return support::fail(r.error().text());
  return std::move(*r);
}

}  // namespace morva::codecs
