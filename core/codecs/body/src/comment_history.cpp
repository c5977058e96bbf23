#include "morva/codecs/body/comment_history.h"

#include "morva/codecs/body/conventions.h"
#include "morva/codecs/body/limits.h"
#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::codecs::body {

using json::defaulted;
using json::kStrict;
using json::optional;
using json::required;
using json::struct_name;

const json::Record<P2CommentEntry>& json_descriptor(std::type_identity<P2CommentEntry>) {
  using T = P2CommentEntry;
  static const json::Record<T> d(struct_name("P2CommentEntry"), kStrict,
                                 {required<&T::id>("id"), required<&T::authorPub>("authorPub"),
                                  required<&T::body>("body"), required<&T::createdAt>("createdAt")});
  return d;
}

const json::Record<P2CommentAnchor>& json_descriptor(std::type_identity<P2CommentAnchor>) {
  using T = P2CommentAnchor;
  static const json::Record<T> d(struct_name("P2CommentAnchor"), kStrict,
                                 {required<&T::handle>("handle"), required<&T::startUtf16>("startUtf16"),
                                  required<&T::lengthUtf16>("lengthUtf16"),
                                  required<&T::expectedText>("expectedText"),
                                  required<&T::marksSha256B64>("marksSha256B64")});
  return d;
}

const json::Record<P2CommentThreadSnapshot>& json_descriptor(std::type_identity<P2CommentThreadSnapshot>) {
  using T = P2CommentThreadSnapshot;
  static const json::Record<T> d(struct_name("P2CommentThreadSnapshot"), kStrict,
                                 {required<&T::createdAt>("createdAt"),
                                  defaulted<&T::resolvedAt>("resolvedAt").omitted_when_empty(),
                                  required<&T::anchorText>("anchorText"), required<&T::comments>("comments"),
                                  defaulted<&T::reopenAnchors>("reopenAnchors").omitted_when_empty()});
  return d;
}

const json::Record<P2CommentHistoryBlock>& json_descriptor(std::type_identity<P2CommentHistoryBlock>) {
  using T = P2CommentHistoryBlock;
  static const json::Record<T> d(struct_name("P2CommentHistoryBlock"), kStrict,
                                 {required<&T::handle>("handle"), required<&T::expectedText>("expectedText"),
                                  required<&T::expectedMarks>("expectedMarks"),
                                  required<&T::restoreMarks>("restoreMarks")});
  return d;
}

const json::Record<P2CommentHistoryPayload>& json_descriptor(std::type_identity<P2CommentHistoryPayload>) {
  using T = P2CommentHistoryPayload;
  static const json::Record<T> d(struct_name("P2CommentHistoryPayload"), kStrict,
                                 {required<&T::version>("version"), required<&T::capabilityId>("capabilityId"),
                                  required<&T::threadId>("threadId"), required<&T::blocks>("blocks"),
                                  optional<&T::expectedThread>("expectedThread"),
                                  optional<&T::restoreThread>("restoreThread"), required<&T::selection>("selection")});
  return d;
}

json::Result<P2CommentHistoryPayload> read_comment_history_payload(support::ByteView bytes) {
  return read_body_bytes<P2CommentHistoryPayload>(bytes);
}

std::string write_comment_history_payload(const P2CommentHistoryPayload& payload) {
  return write_body_text(payload);
}

std::string anchor_marks_digest(const std::vector<MarkSpan>& spans_in_range) {
  return support::base64_encode(
      support::TaggedSha256(labels::kAnchorMarksDigest).field(write_mark_spans(spans_in_range)).finish());
}

std::string thread_revision_json(const std::optional<P2CommentThreadSnapshot>& thread,
                                 const std::vector<P2CommentAnchor>& current_anchors) {
  json::Writer w;
  w.begin_array();
  json::write_value(w, thread);
  json::write_value(w, thread && thread->reopenAnchors ? *thread->reopenAnchors : current_anchors);
  w.end_array();
  return w.take();
}

std::string thread_revision(std::string_view thread_id, const std::optional<P2CommentThreadSnapshot>& thread,
                            const std::vector<P2CommentAnchor>& current_anchors) {
  return support::base64_encode(support::TaggedSha256(labels::kThreadRevision)
                                    .field(thread_id)
                                    .field(thread_revision_json(thread, current_anchors))
                                    .finish());
}

}  // namespace morva::codecs::body
