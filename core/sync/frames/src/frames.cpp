#include "morva/sync/frames.h"

#include "support/json/json.h"

namespace morva::sync::frames {

namespace json = support::json;
using json::required;
using json::variant_name;

namespace {

// The client frames are written by hand: four fixed shapes, tag first.
void tag_and_key(json::Writer& w, std::string_view tag, std::string_view key) {
  w.key("t");
  w.string(tag);
  w.key(key);
}
void write_frame(json::Writer& w, const ClientFrame::Sync& f) {
  tag_and_key(w, "sync", "since");
  w.i64(f.since);
}
void write_frame(json::Writer& w, const ClientFrame::Update& f) {
  tag_and_key(w, "update", "u");
  w.string(f.u);
}
void write_frame(json::Writer& w, const ClientFrame::UpdateRef& f) {
  tag_and_key(w, "update.ref", "r");
  w.string(f.r);
}
void write_frame(json::Writer& w, const ClientFrame::Awareness& f) {
  tag_and_key(w, "awareness", "a");
  w.string(f.a);
}

}  // namespace

support::Result<std::string, json::Error> ClientFrame::to_json() const {
  json::Writer w;
  w.begin_object();
  std::visit([&](const auto& f) { write_frame(w, f); }, frame);
  w.end_object();
  return std::move(w).take();
}

// The relay's frames are read by descriptors.
using F = ServerFrame;

const json::Record<F::Batch>& json_descriptor(std::type_identity<F::Batch>) {
  static const json::Record<F::Batch> d(variant_name("ServerFrame", "Batch"), json::kLenient,
                                        {required<&F::Batch::updates>("updates")});
  return d;
}
const json::Record<F::Update>& json_descriptor(std::type_identity<F::Update>) {
  static const json::Record<F::Update> d(
      variant_name("ServerFrame", "Update"), json::kLenient,
      {required<&F::Update::seq>("seq"), json::optional<&F::Update::u>("u"), json::optional<&F::Update::r>("r")});
  return d;
}
const json::Record<F::Ack>& json_descriptor(std::type_identity<F::Ack>) {
  static const json::Record<F::Ack> d(variant_name("ServerFrame", "Ack"), json::kLenient,
                                      {required<&F::Ack::seq>("seq")});
  return d;
}
const json::Record<F::Synced>& json_descriptor(std::type_identity<F::Synced>) {
  static const json::Record<F::Synced> d(variant_name("ServerFrame", "Synced"), json::kLenient,
                                         {required<&F::Synced::upto>("upto")});
  return d;
}
const json::Record<F::Snapshot>& json_descriptor(std::type_identity<F::Snapshot>) {
  static const json::Record<F::Snapshot> d(variant_name("ServerFrame", "Snapshot"), json::kLenient,
                                           {required<&F::Snapshot::blob_id>("blobId"),
                                            required<&F::Snapshot::upto>("upto")});
  return d;
}
const json::Record<F::Awareness>& json_descriptor(std::type_identity<F::Awareness>) {
  static const json::Record<F::Awareness> d(variant_name("ServerFrame", "Awareness"), json::kLenient,
                                            {required<&F::Awareness::a>("a")});
  return d;
}
const json::Record<F::Error>& json_descriptor(std::type_identity<F::Error>) {
  static const json::Record<F::Error> d(variant_name("ServerFrame", "Error"), json::kLenient,
                                        {json::defaulted<&F::Error::message>("message")});
  return d;
}
const json::TaggedEnum<F::Variant>& json_descriptor(std::type_identity<F::Variant>) {
  static const json::TaggedEnum<F::Variant> d(
      "ServerFrame", "t", {"batch", "update", "ack", "synced", "snapshot", "awareness", "error"});
  return d;
}

support::Result<ServerFrame, json::Error> ServerFrame::parse(std::string_view text) {
  auto v = json::read_text<Variant>(text, json::kSyncRecords);
  if (!v) return support::fail(std::move(v).error());
  return ServerFrame{std::move(*v)};
}

}  // namespace morva::sync::frames
