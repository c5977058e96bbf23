#include "morva/codecs/body/mark_history.h"

#include "morva/codecs/body/conventions.h"

namespace morva::codecs::body {

using json::defaulted;
using json::kLenient;
using json::kStrict;
using json::required;
using json::struct_name;

const json::Record<BodyMarkPlanSpan>& json_descriptor(std::type_identity<BodyMarkPlanSpan>) {
  using T = BodyMarkPlanSpan;
  static const json::Record<T> d(struct_name("BodyMarkPlanSpan"), kLenient,
                                 {required<&T::startUtf16>("startUtf16"), required<&T::lengthUtf16>("lengthUtf16"),
                                  required<&T::active>("active"), defaulted<&T::markOverride>("markOverride")});
  return d;
}

const json::Record<BodyMarkPlanBlock>& json_descriptor(std::type_identity<BodyMarkPlanBlock>) {
  using T = BodyMarkPlanBlock;
  static const json::Record<T> d(struct_name("BodyMarkPlanBlock"), kLenient,
                                 {required<&T::handle>("handle"), required<&T::expectedText>("expectedText"),
                                  required<&T::spans>("spans")});
  return d;
}

const json::Record<MarkSpan>& json_descriptor(std::type_identity<MarkSpan>) {
  using T = MarkSpan;
  static const json::Record<T> d(struct_name("MarkSpan"), kLenient,
                                 {required<&T::startUtf16>("startUtf16"), required<&T::lengthUtf16>("lengthUtf16"),
                                  required<&T::marks>("marks")});
  return d;
}

const json::Record<P3MarkHistorySpan>& json_descriptor(std::type_identity<P3MarkHistorySpan>) {
  using T = P3MarkHistorySpan;
  static const json::Record<T> d(struct_name("P3MarkHistorySpan"), kStrict,
                                 {required<&T::startUtf16>("startUtf16"), required<&T::lengthUtf16>("lengthUtf16"),
                                  required<&T::expectedText>("expectedText"),
                                  required<&T::expectedMarks>("expectedMarks"),
                                  required<&T::restoreMarks>("restoreMarks")});
  return d;
}

const json::Record<P3MarkHistoryBlock>& json_descriptor(std::type_identity<P3MarkHistoryBlock>) {
  using T = P3MarkHistoryBlock;
  static const json::Record<T> d(struct_name("P3MarkHistoryBlock"), kStrict,
                                 {required<&T::handle>("handle"), required<&T::spans>("spans")});
  return d;
}

const json::Record<P3MarkHistoryPayload>& json_descriptor(std::type_identity<P3MarkHistoryPayload>) {
  using T = P3MarkHistoryPayload;
  static const json::Record<T> d(struct_name("P3MarkHistoryPayload"), kStrict,
                                 {required<&T::version>("version"), required<&T::capabilityId>("capabilityId"),
                                  required<&T::blocks>("blocks"), required<&T::selection>("selection")});
  return d;
}

json::Result<std::vector<MarkSpan>> read_mark_spans(support::ByteView bytes) {
  return read_body_bytes<std::vector<MarkSpan>>(bytes);
}

std::string write_mark_spans(const std::vector<MarkSpan>& spans) { return write_body_text(spans); }

json::Result<P3MarkHistoryPayload> read_mark_history_payload(support::ByteView bytes) {
  return read_body_bytes<P3MarkHistoryPayload>(bytes);
}

std::string write_mark_history_payload(const P3MarkHistoryPayload& payload) { return write_body_text(payload); }

}  // namespace morva::codecs::body
