#pragma once
// The stored form of a page body: a full CRDT snapshot plus a short log of
// delta blobs, sealed by a checksum. This holds the parts that need no CRDT
// document: the record, its checksum, its validation and the delta-log
// byte total. Creating an envelope from a document and appending deltas
// live with the CRDT engine's persistence.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace morva::sevo_persistence {

inline constexpr std::string_view kEnvelopeFormat = "morva.sevo-page-envelope";
inline constexpr uint16_t kEnvelopeFormatVersion = 1;
inline constexpr std::string_view kEnvelopeBackend = "sevo";
inline constexpr std::string_view kEnvelopeBackendVersion = "1.13.9";
// Domain of the envelope checksum; hashed with a trailing zero byte.
inline constexpr std::string_view kChecksumDomain = "morva-sevo-page-envelope-checksum-v1";

class SevoPersistenceError {
 public:
  enum class Kind { Json, Base64, Envelope, ChecksumMismatch, Payload, UnresolvedDependencies };
  static SevoPersistenceError envelope(std::string message) {
    return {Kind::Envelope, std::move(message)};
  }
  static SevoPersistenceError base64(std::string message) {
    return {Kind::Base64, std::move(message)};
  }
  static SevoPersistenceError json(std::string message) { return {Kind::Json, std::move(message)}; }
  static SevoPersistenceError checksum_mismatch() { return {Kind::ChecksumMismatch, {}}; }

  Kind kind() const { return kind_; }
  // "invalid Sevo page envelope: <message>", "Sevo page envelope checksum mismatch", ...
  std::string text() const;

 private:
  SevoPersistenceError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
};

template <class T>
using Result = support::Result<T, SevoPersistenceError>;

struct SevoPageEnvelope {
  std::string format;
  uint16_t format_version = 0;
  std::string backend;
  std::string backend_version;
  std::string page_id;
  std::string snapshot;                // Base64 of a full snapshot export
  std::vector<std::string> delta_log;  // Base64 of delta blobs, oldest first
  std::string checksum;                // "sha256:" + 64 lower-case hex digits

  // "sha256:" and the hex SHA-256 over the domain, a zero byte and the
  // length-prefixed (u64 big-endian) fields; the checksum is not hashed.
  std::string computed_checksum() const;
  void refresh_checksum() { checksum = computed_checksum(); }
  // Format, version, backend, page id, Base64 of snapshot and deltas (no
  // empty delta), then the checksum; the first fault is returned.
  Result<void> validate() const;
  // Sum of the decoded delta lengths, after validating.
  Result<size_t> delta_log_bytes() const;

  friend bool operator==(const SevoPageEnvelope&, const SevoPageEnvelope&) = default;
};

// Fails with "page id must not be empty" when nothing but Unicode white
// space remains; the id itself is never trimmed.
Result<void> ensure_page_id(std::string_view page_id);

}  // namespace morva::sevo_persistence
