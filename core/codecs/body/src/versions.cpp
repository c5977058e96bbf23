#include "morva/codecs/body/versions.h"

#include "morva/codecs/body/conventions.h"
#include "morva/codecs/body/limits.h"

namespace morva::codecs::body {

using json::kStrict;
using json::optional;
using json::required;
using json::struct_name;

const json::NameEnum<BodyVersionKind>& json_descriptor(std::type_identity<BodyVersionKind>) {
  static const json::NameEnum<BodyVersionKind> d("BodyVersionKind", {{"auto", BodyVersionKind::kAuto},
                                                                     {"manual", BodyVersionKind::kManual},
                                                                     {"beforeRestore", BodyVersionKind::kBeforeRestore}});
  return d;
}

const json::Record<BodyVersionEntry>& json_descriptor(std::type_identity<BodyVersionEntry>) {
  using T = BodyVersionEntry;
  static const json::Record<T> d(struct_name("BodyVersionEntry"), kStrict,
                                 {required<&T::id>("id"), required<&T::kind>("kind"), optional<&T::label>("label"),
                                  required<&T::createdAt>("createdAt"), optional<&T::authorPub>("authorPub"),
                                  required<&T::keyB64>("keyB64"), required<&T::size>("size")});
  return d;
}

void write_body_version_entry(std::string& out, const BodyVersionEntry& entry) { out += write_body_text(entry); }

const json::Record<P9Payload>& json_descriptor(std::type_identity<P9Payload>) {
  using T = P9Payload;
  static const json::Record<T> d(struct_name("P9Payload"), kStrict,
                                 {required<&T::version>("version"), required<&T::roots>("roots")});
  return d;
}

json::Result<P9Payload> read_version_payload(std::string_view stored) {
  if (stored.substr(0, kVersionPayloadMagic.size()) != kVersionPayloadMagic) {
    return support::fail(json::Error("version payload has no version header"));
  }
  return read_body_text<P9Payload>(stored.substr(kVersionPayloadMagic.size()));
}

std::string write_version_payload(const P9Payload& payload) {
  return std::string(kVersionPayloadMagic) + write_body_text(payload);
}

}  // namespace morva::codecs::body
