#pragma once
// Comment threads as the core keeps them and the comment-history payload
// sealed into undo tokens; the two digests derived from them. All records
// here are strict.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/body/mark_history.h"
#include "morva/codecs/body/selection.h"
#include "support/bytes.h"
#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

struct P2CommentEntry {
  std::string id;
  std::string authorPub;
  std::string body;
  int64_t createdAt = 0;
  friend bool operator==(const P2CommentEntry&, const P2CommentEntry&) = default;
};
const json::Record<P2CommentEntry>& json_descriptor(std::type_identity<P2CommentEntry>);

// One range that belongs to a thread, with its text and the digest of the
// mark spans that covered it when the anchor was taken.
struct P2CommentAnchor {
  std::string handle;
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  std::string expectedText;
  std::string marksSha256B64;
  friend bool operator==(const P2CommentAnchor&, const P2CommentAnchor&) = default;
};
const json::Record<P2CommentAnchor>& json_descriptor(std::type_identity<P2CommentAnchor>);

// The complete state of one thread. "resolvedAt" and "reopenAnchors" are
// left out when none; an empty anchor list is written as []. The written
// form is hashed into the thread's revision, so it is fixed to the byte.
struct P2CommentThreadSnapshot {
  int64_t createdAt = 0;
  std::optional<int64_t> resolvedAt;
  std::string anchorText;
  std::vector<P2CommentEntry> comments;
  std::optional<std::vector<P2CommentAnchor>> reopenAnchors;
  friend bool operator==(const P2CommentThreadSnapshot&, const P2CommentThreadSnapshot&) = default;
};
const json::Record<P2CommentThreadSnapshot>& json_descriptor(std::type_identity<P2CommentThreadSnapshot>);

struct P2CommentHistoryBlock {
  std::string handle;
  std::string expectedText;
  std::vector<MarkSpan> expectedMarks;
  std::vector<MarkSpan> restoreMarks;
  friend bool operator==(const P2CommentHistoryBlock&, const P2CommentHistoryBlock&) = default;
};
const json::Record<P2CommentHistoryBlock>& json_descriptor(std::type_identity<P2CommentHistoryBlock>);

// Any version is read; the restore accepts only 1. The two threads are
// written as null when none.
struct P2CommentHistoryPayload {
  uint32_t version = 1;
  std::string capabilityId;
  std::string threadId;
  std::vector<P2CommentHistoryBlock> blocks;
  std::optional<P2CommentThreadSnapshot> expectedThread;
  std::optional<P2CommentThreadSnapshot> restoreThread;
  BodyEditorSelection selection;
  friend bool operator==(const P2CommentHistoryPayload&, const P2CommentHistoryPayload&) = default;
};
const json::Record<P2CommentHistoryPayload>& json_descriptor(std::type_identity<P2CommentHistoryPayload>);

json::Result<P2CommentHistoryPayload> read_comment_history_payload(support::ByteView bytes);
std::string write_comment_history_payload(const P2CommentHistoryPayload& payload);

// ---- Derived digests: standard Base64 (with padding) of a tagged SHA-256
// (support::TaggedSha256: the label, a zero byte, then each field as its
// byte length, 8 bytes big-endian, and its bytes).

// "marksSha256B64" of an anchor: one field, the compact JSON array of the
// MarkSpans within the anchored range.
std::string anchor_marks_digest(const std::vector<MarkSpan>& spans_in_range);

// The JSON text hashed into a thread's revision: [snapshot-or-null, anchors],
// the anchors being the snapshot's "reopenAnchors" when it holds them, else
// `current_anchors`.
std::string thread_revision_json(const std::optional<P2CommentThreadSnapshot>& thread,
                                 const std::vector<P2CommentAnchor>& current_anchors);
// A thread's revision: two fields, the thread id and thread_revision_json.
std::string thread_revision(std::string_view thread_id, const std::optional<P2CommentThreadSnapshot>& thread,
                            const std::vector<P2CommentAnchor>& current_anchors);

}  // namespace morva::codecs::body
