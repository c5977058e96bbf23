#include "morva/crdt/page_envelope.h"

#include "support/encoding.h"
#include "support/sha256.h"
#include "support/utf8.h"

namespace morva::sevo_persistence {

std::string SevoPersistenceError::text() const {
  switch (kind_) {
    case Kind::Json:
      return "invalid Sevo page envelope JSON: " + message_;
    case Kind::Base64:
      return "invalid Sevo page envelope base64: " + message_;
    case Kind::Envelope:
      return "invalid Sevo page envelope: " + message_;
    case Kind::ChecksumMismatch:
      return "Sevo page envelope checksum mismatch";
    case Kind::Payload:
      return "invalid Sevo persistence payload: " + message_;
    case Kind::UnresolvedDependencies:
      return "Sevo page delta log has unresolved operation dependencies";
  }
  return message_;
}

Result<void> ensure_page_id(std::string_view page_id) {
  if (support::trim_unicode_space(page_id).empty()) {
    return support::fail(SevoPersistenceError::envelope("page id must not be empty"));
  }
  return {};
}

std::string SevoPageEnvelope::computed_checksum() const {
  support::Bytes buf;
  buf.insert(buf.end(), kChecksumDomain.begin(), kChecksumDomain.end());
  buf.push_back(0);
  auto text = [&](std::string_view s) {
    support::put_be<uint64_t>(buf, s.size());
    buf.insert(buf.end(), s.begin(), s.end());
  };
  text(format);
  support::put_be<uint16_t>(buf, format_version);
  text(backend);
  text(backend_version);
  text(page_id);
  text(snapshot);
  support::put_be<uint64_t>(buf, delta_log.size());
  for (const auto& d : delta_log) text(d);
  auto digest = support::sha256(buf);
  return "sha256:" + support::to_hex(digest);
}

namespace {

Result<support::Bytes> decode(std::string_view text) {
  auto b = support::base64_decode(text);
  if (!b) return support::fail(SevoPersistenceError::base64("invalid or non-canonical Base64 text"));
  return std::move(*b);
}

}  // namespace

Result<void> SevoPageEnvelope::validate() const {
  using E = SevoPersistenceError;
  if (format != kEnvelopeFormat) {
    return support::fail(E::envelope("unsupported format \"" + format + "\""));
  }
  if (format_version != kEnvelopeFormatVersion) {
    return support::fail(
        E::envelope("unsupported format version " + std::to_string(format_version)));
  }
  if (backend != kEnvelopeBackend) {
    return support::fail(E::envelope("unsupported backend \"" + backend + "\""));
  }
  if (backend_version.empty()) return support::fail(E::envelope("backend version is empty"));
  if (auto r = ensure_page_id(page_id); !r) return r;
  if (auto s = decode(snapshot); !s) return support::fail(std::move(s.error()));
  for (const auto& d : delta_log) {
    auto b = decode(d);
    if (!b) return support::fail(std::move(b.error()));
    if (b->empty()) return support::fail(E::envelope("a delta blob must not be empty"));
  }
  if (checksum != computed_checksum()) return support::fail(E::checksum_mismatch());
  return {};
}

namespace {

// Decoded delta total without validating again.
Result<size_t> sum_delta_bytes(const std::vector<std::string>& log, size_t extra) {
  size_t total = extra;
  for (const auto& d : log) {
    auto b = decode(d);
    if (!b) return support::fail(std::move(b.error()));
    if (total > SIZE_MAX - b->size()) {
      return support::fail(SevoPersistenceError::envelope("Sevo delta-log byte count overflow"));
    }
    total += b->size();
  }
  return total;
}

Result<support::Bytes> export_updates(const sevo::SevoDoc& doc, const sevo::VersionVector& since) {
  auto blob = doc.export_blob(sevo::ExportMode{sevo::ExportMode::Updates{since}});
  if (!blob) return support::fail(SevoPersistenceError::payload(blob.error().message()));
  return std::move(*blob);
}

}  // namespace

Result<size_t> SevoPageEnvelope::delta_log_bytes() const {
  if (auto r = validate(); !r) return support::fail(std::move(r.error()));
  return sum_delta_bytes(delta_log, 0);
}

Result<SevoPageEnvelope> SevoPageEnvelope::from_doc(std::string page_id, const sevo::SevoDoc& doc) {
  if (auto r = ensure_page_id(page_id); !r) return support::fail(std::move(r.error()));
  auto blob = doc.export_blob(sevo::ExportMode{sevo::ExportMode::Snapshot{}});
  if (!blob) return support::fail(SevoPersistenceError::payload(blob.error().message()));
  SevoPageEnvelope e{std::string(kEnvelopeFormat), kEnvelopeFormatVersion,
                     std::string(kEnvelopeBackend), std::string(kEnvelopeBackendVersion),
                     std::move(page_id), support::base64_encode(*blob), {}, {}};
  e.refresh_checksum();
  return e;
}

Result<sevo::SevoDoc> SevoPageEnvelope::reopen() const {
  using E = SevoPersistenceError;
  if (auto r = validate(); !r) return support::fail(std::move(r.error()));
  auto snap = decode(snapshot);
  if (!snap) return support::fail(std::move(snap.error()));
  auto doc = sevo::SevoDoc::from_snapshot(*snap);
  if (!doc) return support::fail(E::payload(doc.error().message()));
  if (delta_log.empty()) return std::move(*doc);
  std::vector<support::Bytes> blobs;
  blobs.reserve(delta_log.size());
  for (const auto& d : delta_log) {
    auto b = decode(d);
    if (!b) return support::fail(std::move(b.error()));
    blobs.push_back(std::move(*b));
  }
  auto report = doc->import_batch(blobs);
  if (!report) return support::fail(E::payload(report.error().message()));
  if (report->pending) return support::fail(E::unresolved_dependencies());
  return std::move(*doc);
}

Result<void> SevoPageEnvelope::compact() {
  auto doc = reopen();
  if (!doc) return support::fail(std::move(doc.error()));
  auto fresh = from_doc(page_id, *doc);
  if (!fresh) return support::fail(std::move(fresh.error()));
  *this = std::move(*fresh);
  return {};
}

Result<SevoAppendedCandidate> SevoPageEnvelope::checked_appended_candidate(
    support::ByteView delta) const {
  if (delta.empty()) {
    return support::fail(SevoPersistenceError::envelope("a delta blob must not be empty"));
  }
  SevoPageEnvelope copy = *this;
  copy.delta_log.push_back(support::base64_encode(delta));
  copy.refresh_checksum();
  auto doc = copy.reopen();
  if (!doc) return support::fail(std::move(doc.error()));
  return SevoAppendedCandidate{std::move(copy), std::move(*doc)};
}

Result<void> SevoPageEnvelope::append_delta_from(const sevo::SevoDoc& doc,
                                                 const sevo::VersionVector& since) {
  if (auto r = validate(); !r) return r;
  auto blob = export_updates(doc, since);
  if (!blob) return support::fail(std::move(blob.error()));
  auto candidate = checked_appended_candidate(*blob);
  if (!candidate) return support::fail(std::move(candidate.error()));
  *this = std::move(candidate->envelope);
  return {};
}

Result<SevoDeltaAppendOutcome> SevoPageEnvelope::append_delta_with_policy(
    support::ByteView delta, const SevoPageEnvelopePolicy& policy) {
  using E = SevoPersistenceError;
  // The policy is checked before the envelope so that a caller's bad bounds
  // are reported even for a damaged envelope.
  if (policy.max_entries == 0) {
    return support::fail(E::envelope("Sevo delta-log policy requires at least one entry"));
  }
  if (policy.max_bytes == 0) {
    return support::fail(E::envelope("Sevo delta-log policy requires a positive byte limit"));
  }
  if (auto r = validate(); !r) return support::fail(std::move(r.error()));
  if (delta.empty()) return support::fail(E::envelope("a delta blob must not be empty"));
  auto total = sum_delta_bytes(delta_log, delta.size());
  if (!total) return support::fail(std::move(total.error()));
  const bool entries_reached = delta_log.size() >= policy.max_entries;
  const bool bytes_crossed = *total > policy.max_bytes;
  auto candidate = checked_appended_candidate(delta);
  if (!candidate) return support::fail(std::move(candidate.error()));
  if (entries_reached || bytes_crossed) {
    auto fresh = from_doc(candidate->envelope.page_id, candidate->doc);
    if (!fresh) return support::fail(std::move(fresh.error()));
    *this = std::move(*fresh);
    return SevoDeltaAppendOutcome{delta.size(), 0, 0, true};
  }
  const size_t entries = candidate->envelope.delta_log.size();
  *this = std::move(candidate->envelope);
  return SevoDeltaAppendOutcome{delta.size(), entries, *total, false};
}

Result<SevoDeltaAppendOutcome> SevoPageEnvelope::append_delta_from_with_policy(
    const sevo::SevoDoc& doc, const sevo::VersionVector& since,
    const SevoPageEnvelopePolicy& policy) {
  auto blob = export_updates(doc, since);
  if (!blob) return support::fail(std::move(blob.error()));
  return append_delta_with_policy(*blob, policy);
}

}  // namespace morva::sevo_persistence
