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

Result<size_t> SevoPageEnvelope::delta_log_bytes() const {
  if (auto r = validate(); !r) return support::fail(std::move(r.error()));
  size_t total = 0;
  for (const auto& d : delta_log) {
    auto b = decode(d);
    if (!b) return support::fail(std::move(b.error()));
    if (total > SIZE_MAX - b->size()) {
      return support::fail(SevoPersistenceError::envelope("Sevo delta-log byte count overflow"));
    }
    total += b->size();
  }
  return total;
}

}  // namespace morva::sevo_persistence
