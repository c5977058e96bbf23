#pragma once
// The stored form of a page body: a full CRDT snapshot plus a short log of
// delta blobs, sealed by a checksum. An envelope is a plain value owned by
// its caller: every operation that changes it builds the new envelope beside
// it and swaps it in only once complete and proven to reopen, so a failure
// leaves it exactly as it was.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sevo/document/doc.h"
#include "support/bytes.h"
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
  static SevoPersistenceError payload(std::string message) {
    return {Kind::Payload, std::move(message)};
  }
  static SevoPersistenceError unresolved_dependencies() {
    return {Kind::UnresolvedDependencies, {}};
  }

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

// Bounds of the delta log under which appends keep deltas; an append that
// would cross one folds everything into a fresh snapshot instead.
struct SevoPageEnvelopePolicy {
  size_t max_entries = 0;  // at least 1
  size_t max_bytes = 0;    // decoded delta bytes, at least 1
};

// The bounds every persisting caller uses: 64 entries, 4 MiB.
inline constexpr SevoPageEnvelopePolicy kDefaultEnvelopePolicy{64, 4 * 1024 * 1024};

struct SevoDeltaAppendOutcome {
  size_t appended_bytes = 0;
  size_t delta_entries = 0;  // 0 after a compaction
  size_t delta_bytes = 0;    // 0 after a compaction
  bool compacted = false;

  friend bool operator==(const SevoDeltaAppendOutcome&, const SevoDeltaAppendOutcome&) = default;
};

struct SevoAppendedCandidate;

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

  // A fresh envelope holding a full snapshot of `doc` and an empty log.
  static Result<SevoPageEnvelope> from_doc(std::string page_id, const sevo::SevoDoc& doc);
  // Validates, loads the snapshot and imports the whole log in one batch;
  // a log that needs operations it does not hold is refused.
  Result<sevo::SevoDoc> reopen() const;
  // Folds the log into a fresh snapshot.
  Result<void> compact();

  // The envelope with `delta` appended, proven to reopen; `*this` is untouched.
  Result<SevoAppendedCandidate> checked_appended_candidate(support::ByteView delta) const;
  // Appends the updates of `doc` since `since`, without a bound.
  Result<void> append_delta_from(const sevo::SevoDoc& doc, const sevo::VersionVector& since);
  // Appends `delta`, compacting when the log would cross a bound of `policy`.
  Result<SevoDeltaAppendOutcome> append_delta_with_policy(support::ByteView delta,
                                                          const SevoPageEnvelopePolicy& policy);
  Result<SevoDeltaAppendOutcome> append_delta_from_with_policy(
      const sevo::SevoDoc& doc, const sevo::VersionVector& since,
      const SevoPageEnvelopePolicy& policy);

  friend bool operator==(const SevoPageEnvelope&, const SevoPageEnvelope&) = default;
};

// A candidate envelope with one more delta, and the document it reopens to.
struct SevoAppendedCandidate {
  SevoPageEnvelope envelope;
  sevo::SevoDoc doc;
};

// Fails with "page id must not be empty" when nothing but Unicode white
// space remains; the id itself is never trimmed.
Result<void> ensure_page_id(std::string_view page_id);

}  // namespace morva::sevo_persistence
