// The stored form of a structure document and the exchange of its updates.
#include <string>

#include "morva/crdt/structure_doc.h"
#include "support/encoding.h"

namespace morva::crdt {
namespace {

constexpr std::string_view kEnvelopeFormat = "morva-structure-sevo-v1";
constexpr std::string_view kRetiredFormat = "morva-structure-v1";

void commit_pending(sevo::SevoDoc& doc) { doc.commit(); }

error::Result<support::Bytes> export_updates(const sevo::SevoDoc& doc, sevo::VersionVector from,
                                             std::string_view what) {
  const sevo::ExportMode mode{sevo::ExportMode::Updates{std::move(from)}};
  auto blob = doc.export_blob(mode);
  if (!blob) return support::fail(structure_error(std::string(what) + blob.error().message()));
  return std::move(*blob);
}

// Stored bytes that are present but are no envelope: refused, so that a
// later persist never writes an empty document over them.
error::Error unreadable(std::string_view why) {
  return structure_error("stored structure envelope cannot be read: " + std::string(why));
}

}  // namespace

error::Result<std::string> encode_doc_envelope(sevo::SevoDoc doc) {
  commit_pending(doc);
  auto update = export_updates(doc, sevo::VersionVector(), "encode envelope: ");
  if (!update) return support::fail(std::move(update.error()));
  Json envelope = Json::object();
  envelope["fmt"] = std::string(kEnvelopeFormat);
  envelope["update"] = support::base64_encode(*update);
  return support::json::to_text(envelope);  // members in byte order: "fmt", then "update"
}

error::Result<std::string> StructureDoc::encode_envelope() { return encode_doc_envelope(doc_); }

error::Result<StructureDoc> StructureDoc::open_envelope(std::optional<support::ByteView> bytes) {
  StructureDoc doc;
  if (!bytes) return doc;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto parsed = support::json::parse_document(text, support::json::kSyncRecords);
  if (!parsed) return support::fail(unreadable(parsed.error().text()));
  const Json fmt = json_member(*parsed, "fmt");
  if (fmt.is_string() && fmt.get_ref<const std::string&>() == kRetiredFormat) {
    return support::fail(structure_error("stored structure envelope is the retired yrs format " +
                                         std::string(kRetiredFormat) + "; Plan 025 Stufe 7 replaced it with " +
                                         std::string(kEnvelopeFormat) + " and there is no read path back"));
  }
  if (!fmt.is_string() || fmt.get_ref<const std::string&>() != kEnvelopeFormat) {
    return support::fail(unreadable("unknown format"));
  }
  const Json update = json_member(*parsed, "update");
  if (!update.is_string()) return support::fail(unreadable("no update"));
  auto blob = support::base64_decode(update.get_ref<const std::string&>());
  if (!blob) return support::fail(error::Error::base64("invalid Base64 text"));
  if (auto applied = doc.apply_update(*blob, kOriginLoad); !applied) return support::fail(std::move(applied.error()));
  if (auto gate = check_schema_version(doc.root(RootMap::Meta)); !gate) return support::fail(std::move(gate.error()));
  return doc;
}

error::Result<bool> StructureDoc::apply_update(support::ByteView update, std::string_view origin) {
  const sevo::VersionVector before = doc_.oplog_vv();
  auto imported = doc_.import_with(update, origin);
  if (!imported) return support::fail(structure_error("apply update: " + imported.error().message()));
  return !(doc_.oplog_vv() == before);
}

support::Bytes StructureDoc::encode_state_vector() {
  commit_pending(doc_);
  return doc_.oplog_vv().encode();
}

error::Result<support::Bytes> StructureDoc::encode_state_as_update() {
  commit_pending(doc_);
  return export_updates(doc_, sevo::VersionVector(), "encode update: ");
}

error::Result<support::Bytes> StructureDoc::encode_diff(support::ByteView peer_version_vector) {
  commit_pending(doc_);
  // The engine's reader bounds what it reserves by the bytes present and
  // ignores bytes after the last entry.
  auto peer = sevo::VersionVector::decode(peer_version_vector);
  if (!peer) return support::fail(structure_error("decode vv: " + peer.error().message()));
  return export_updates(doc_, std::move(*peer), "encode diff: ");
}

error::Result<void> check_schema_version(const sevo::MapHandler& meta) {
  auto version = read_json_field(meta, "schemaVersion");
  if (!version || !version->is_number()) return error::ok();
  // Whole doubles already read back as integers; what remains fractional is
  // not a version.
  if (version->is_number_float()) return support::fail(structure_error("schemaVersion is not an integer"));
  const int64_t v = version->get<int64_t>();
  if (v > kStructureSchemaVersion) {
    return support::fail(structure_error("structure schema version " + std::to_string(v) +
                                         " is newer than supported " + std::to_string(kStructureSchemaVersion)));
  }
  return error::ok();
}

}  // namespace morva::crdt
