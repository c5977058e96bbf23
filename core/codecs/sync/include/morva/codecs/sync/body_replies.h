#pragma once
// The JSON replies of the comment and version calls of a page-body edit
// session, the content receipt of a stored page body, and the version
// restore request the editor sends.
//
// Replies are written only. Keys marked "left out when absent" in a reply
// are omitted when the record holds no value; every other absent value is
// written as null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morva/codecs/body/rich_edit.h"
#include "morva/codecs/body/selection.h"
#include "morva/codecs/body/versions.h"
#include "morva/codecs/sync/json_io.h"

namespace morva::codecs {

// The records these replies nest are the body protocol's own.
using body::BodyCommentAction;
using body::BodyEditorSelection;
using body::BodyRichEditRange;
using body::BodyStructuralHandleRemap;
using body::BodyVersionEntry;
using body::BodyVersionKind;




struct BodyCommentEntry {
  std::string id;
  std::string authorPub;
  std::string body;
  int64_t createdAt = 0;
};
inline const json::Record<BodyCommentEntry>& json_descriptor(std::type_identity<BodyCommentEntry>) {
  using E = BodyCommentEntry;
  static const json::Record<E> d(json::struct_name("BodyCommentEntry"), json::kLenient,
                                 {json::required<&E::id>("id"), json::required<&E::authorPub>("authorPub"),
                                  json::required<&E::body>("body"), json::required<&E::createdAt>("createdAt")});
  return d;
}

struct BodyCommentAnchor {
  std::string handle;
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  std::string expectedText;
  std::string marksSha256B64;
  friend bool operator==(const BodyCommentAnchor&, const BodyCommentAnchor&) = default;
};
inline const json::Record<BodyCommentAnchor>& json_descriptor(std::type_identity<BodyCommentAnchor>) {
  using A = BodyCommentAnchor;
  static const json::Record<A> d(json::struct_name("BodyCommentAnchor"), json::kLenient,
                                 {json::required<&A::handle>("handle"), json::required<&A::startUtf16>("startUtf16"),
                                  json::required<&A::lengthUtf16>("lengthUtf16"),
                                  json::required<&A::expectedText>("expectedText"),
                                  json::required<&A::marksSha256B64>("marksSha256B64")});
  return d;
}

struct BodyCommentThread {
  std::string threadId;
  int64_t createdAt = 0;
  std::optional<int64_t> resolvedAt;  // null while the thread is open
  std::string anchorText;
  bool orphaned = false;
  std::vector<BodyCommentEntry> comments;
  std::vector<BodyCommentAnchor> anchors;
};
inline const json::Record<BodyCommentThread>& json_descriptor(std::type_identity<BodyCommentThread>) {
  using T = BodyCommentThread;
  static const json::Record<T> d(json::struct_name("BodyCommentThread"), json::kLenient,
                                 {json::required<&T::threadId>("threadId"), json::required<&T::createdAt>("createdAt"),
                                  json::optional<&T::resolvedAt>("resolvedAt"),
                                  json::required<&T::anchorText>("anchorText"), json::required<&T::orphaned>("orphaned"),
                                  json::required<&T::comments>("comments"), json::required<&T::anchors>("anchors")});
  return d;
}

enum class BodyCommentRelativeAnchorStatus : uint8_t { kResolved, kCollapsed, kDetached };
inline const json::NameEnum<BodyCommentRelativeAnchorStatus>& json_descriptor(
    std::type_identity<BodyCommentRelativeAnchorStatus>) {
  static const json::NameEnum<BodyCommentRelativeAnchorStatus> d(
      "BodyCommentRelativeAnchorStatus", {{"resolved", BodyCommentRelativeAnchorStatus::kResolved},
                                          {"collapsed", BodyCommentRelativeAnchorStatus::kCollapsed},
                                          {"detached", BodyCommentRelativeAnchorStatus::kDetached}});
  return d;
}

// ---- The reprojection hint of a rich-edit result: which part of the
// projection the editor must fetch again. Written with "type" first.

namespace reprojection {
struct None {};
struct Subtrees {
  std::vector<std::string> handles;
  friend bool operator==(const Subtrees&, const Subtrees&) = default;
};
struct ChildPages {
  std::vector<std::string> parentHandles;
  friend bool operator==(const ChildPages&, const ChildPages&) = default;
};
struct RootPage {};
struct RootSplice {
  uint32_t index = 0;
  uint32_t deleteCount = 0;
  std::vector<std::string> insertedHandles;
  friend bool operator==(const RootSplice&, const RootSplice&) = default;
};
struct RootMove {
  uint32_t from = 0;
  uint32_t count = 0;
  uint32_t to = 0;
  std::vector<std::string> insertedHandles;
  friend bool operator==(const RootMove&, const RootMove&) = default;
};
const json::Record<Subtrees>& json_descriptor(std::type_identity<Subtrees>);
const json::Record<ChildPages>& json_descriptor(std::type_identity<ChildPages>);
const json::Record<RootSplice>& json_descriptor(std::type_identity<RootSplice>);
const json::Record<RootMove>& json_descriptor(std::type_identity<RootMove>);
}  // namespace reprojection

using BodyProjectionV2ReprojectionHint =
    std::variant<reprojection::None, reprojection::Subtrees, reprojection::ChildPages, reprojection::RootPage,
                 reprojection::RootSplice, reprojection::RootMove>;
namespace reprojection {
const json::TaggedEnum<BodyProjectionV2ReprojectionHint>& json_descriptor(
    std::type_identity<BodyProjectionV2ReprojectionHint>);
}  // namespace reprojection

// Adds the member "delta_log" of a stored page envelope being built as a
// value tree: the delta log as an array of strings in list order.
void set_delta_log(json::Document& envelope, const std::vector<std::string>& delta_log);

// Every session reply begins with the same four keys: "version" (the
// producers always set 1), "pageId", "sessionId", "routeGeneration".

struct BodyCommentRelativeAnchorMintResponse {
  uint32_t version = 1;
  std::string pageId;
  std::string sessionId;
  uint64_t routeGeneration = 0;
  std::string requestId;
  std::string token;
  std::string stateVectorB64;
  std::string revisionB64;
  std::vector<BodyRichEditRange> ranges;
  std::string anchorText;
};
const json::Record<BodyCommentRelativeAnchorMintResponse>& json_descriptor(
    std::type_identity<BodyCommentRelativeAnchorMintResponse>);

struct BodyCommentRelativeAnchorResolveResponse {
  uint32_t version = 1;
  std::string pageId;
  std::string sessionId;
  uint64_t routeGeneration = 0;
  std::string requestId;
  std::string token;
  std::string stateVectorB64;
  std::string revisionB64;
  BodyCommentRelativeAnchorStatus status = BodyCommentRelativeAnchorStatus::kResolved;
  std::vector<BodyRichEditRange> ranges;
  std::string anchorText;
};
const json::Record<BodyCommentRelativeAnchorResolveResponse>& json_descriptor(
    std::type_identity<BodyCommentRelativeAnchorResolveResponse>);

struct BodyCommentReadResponse {
  uint32_t version = 1;
  std::string pageId;
  std::string sessionId;
  uint64_t routeGeneration = 0;
  std::string requestId;
  std::string threadId;
  std::string threadRevisionB64;
  std::string stateVectorB64;
  std::string revisionB64;
  std::optional<BodyCommentThread> thread;
};
const json::Record<BodyCommentReadResponse>& json_descriptor(std::type_identity<BodyCommentReadResponse>);

struct BodyCommentMutationResponse {
  uint32_t version = 1;
  std::string pageId;
  std::string sessionId;
  uint64_t routeGeneration = 0;
  std::string requestId;
  std::string threadId;
  BodyCommentAction action;
  bool changed = false;
  std::string threadRevisionB64;
  std::string updateB64;
  std::string stateVectorB64;
  std::string revisionB64;
  std::optional<BodyCommentThread> thread;
  std::optional<std::string> historyToken;  // left out when absent
  std::vector<BodyStructuralHandleRemap> structuralHandleRemaps;
  std::optional<BodyEditorSelection> selection;  // left out when absent
};
const json::Record<BodyCommentMutationResponse>& json_descriptor(std::type_identity<BodyCommentMutationResponse>);

struct BodyVersionListResponse {
  uint32_t version = 1;
  std::string pageId;
  std::string sessionId;
  uint64_t routeGeneration = 0;
  std::vector<BodyVersionEntry> entries;
  std::string stateVectorB64;
  std::string revisionB64;
};
const json::Record<BodyVersionListResponse>& json_descriptor(std::type_identity<BodyVersionListResponse>);

struct BodyVersionCaptureResponse {
  uint32_t version = 1;
  std::string pageId;
  std::string sessionId;
  uint64_t routeGeneration = 0;
  bool changed = false;
  BodyVersionEntry entry;
  std::string fragmentStateB64;
  std::string fragmentSha256B64;
  std::string integritySha256B64;
  std::string entryUpdateB64;
  std::vector<std::string> prunedEntryIds;
  std::string stateVectorB64;
  std::string revisionB64;
};
const json::Record<BodyVersionCaptureResponse>& json_descriptor(std::type_identity<BodyVersionCaptureResponse>);

struct BodyVersionRestoreResponse {
  uint32_t version = 1;
  std::string pageId;
  std::string sessionId;
  uint64_t routeGeneration = 0;
  bool changed = false;
  BodyVersionEntry beforeRestoreEntry;
  std::string beforeRestoreFragmentStateB64;
  std::string beforeRestoreFragmentSha256B64;
  std::string beforeRestoreIntegritySha256B64;
  std::string beforeRestoreEntryUpdateB64;
  std::string updateB64;
  std::string stateVectorB64;
  std::string revisionB64;
  std::string historyBoundaryToken;
  std::vector<BodyStructuralHandleRemap> structuralHandleRemaps;
  std::optional<BodyEditorSelection> selection;  // left out when absent
};
const json::Record<BodyVersionRestoreResponse>& json_descriptor(std::type_identity<BodyVersionRestoreResponse>);

// The content receipt of a stored page body (no version key).
struct StructuralContentReceipt {
  uint32_t rootCount = 0;  // saturates at 4294967295
  uint32_t nodeCount = 0;  // saturates at 4294967295
  uint64_t textLengthUtf16 = 0;
  std::string contentSha256;  // 64 lower-case hex digits
  uint64_t envelopeBytes = 0;
};
const json::Record<StructuralContentReceipt>& json_descriptor(std::type_identity<StructuralContentReceipt>);

// Counts above 4294967295 are reported as 4294967295.
inline uint32_t saturate_u32(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// Replies longer than this many bytes are refused; exactly this many pass.
inline constexpr size_t kBodyReplyLimit = 67108864;

// The text of a comment reply, or "comment wire payload exceeds the 64 MiB
// limit" when it is longer than kBodyReplyLimit.
template <class Reply>
support::Result<std::string, std::string> write_comment_reply(const Reply& r);
// The same for version replies ("version wire payload exceeds the 64 MiB
// limit").
template <class Reply>
support::Result<std::string, std::string> write_version_reply(const Reply& r);

// Applies the reply bound to an already written text.
support::Result<std::string, std::string> bound_reply(std::string text, std::string_view kind);

template <class Reply>
support::Result<std::string, std::string> write_comment_reply(const Reply& r) {
  return bound_reply(to_json(r), "comment");
}
template <class Reply>
support::Result<std::string, std::string> write_version_reply(const Reply& r) {
  return bound_reply(to_json(r), "version");
}

// ---- The version restore request.

struct BodyVersionRestoreRequest {
  uint32_t version = 0;
  std::string pageId;
  std::string sessionId;
  uint64_t routeGeneration = 0;
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  BodyVersionEntry targetEntry;
  std::string targetFragmentStateB64;
  std::string targetFragmentSha256B64;
  std::string targetIntegritySha256B64;
  std::string beforeRestoreEntryId;
  int64_t beforeRestoreCreatedAt = 0;
  std::optional<std::string> authorPub;
  std::string beforeRestoreKeyB64;
  bool beforeRestoreAlreadyPersisted = false;  // false when absent
  std::optional<BodyEditorSelection> selection;  // left out when absent
  friend bool operator==(const BodyVersionRestoreRequest&, const BodyVersionRestoreRequest&) = default;
};
const json::Record<BodyVersionRestoreRequest>& json_descriptor(std::type_identity<BodyVersionRestoreRequest>);

// Request texts longer than this many bytes are refused before reading.
inline constexpr size_t kRestoreRequestLimit = 67108864;

// Reads a restore request from the editor's text: refuses a text above
// kRestoreRequestLimit ("body version restore request exceeds 67108864
// bytes"), reads with the body protocol's nesting limit (127 levels), lets
// only whitespace follow. Reader errors come back as their display text.
support::Result<BodyVersionRestoreRequest, std::string> parse_body_version_restore_request(std::string_view text);

}  // namespace morva::codecs
