#pragma once
// Sealed history tokens and the one-use claims on their capability ids.
//
// A token is standard Base64 of nonce (24) || XChaCha20-Poly1305 ciphertext
// || tag (16) over a payload's JSON text, under a key that exists only in
// the running process, with a per-kind associated-data tag. Tokens cannot be
// read or forged by the editor and do not outlive the process. Every
// capability id can be consumed once per process; the registries that
// remember this are bounded, and refuse new claims when full rather than
// forget consumed ids (forgetting would let old tokens replay).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/body/limits.h"
#include "morva/codecs/body/mark_history.h"
#include "morva/codecs/body/selection.h"
#include "morva/crdt/compat_error.h"
#include "morva/crdt/mark_edits.h"
#include "support/poison_mutex.h"

namespace morva::crdt {

using codecs::body::BodyEditorSelection;
using codecs::body::P3MarkHistoryBlock;
using codecs::body::P3MarkHistoryPayload;




namespace sevo_textkit_compat {

inline constexpr std::string_view kStructuralHistoryDomain = codecs::body::labels::kStructuralHistoryToken;
inline constexpr std::string_view kCommentHistoryDomain = codecs::body::labels::kCommentHistoryToken;
inline constexpr std::string_view kMarkHistoryDomain = codecs::body::labels::kMarkHistoryToken;
inline constexpr size_t kMaxTokenBytes = 64u << 20;
inline constexpr size_t kMinTokenBytes = 40;
// A payload text this long or longer cannot be sealed within kMaxTokenBytes.
inline constexpr size_t kMaxSealableJsonBytes = kMaxTokenBytes - 39;

enum class HistoryKey : uint8_t { kHistory, kMarkHistory };

// Seals `json` under the process key with `domain` as associated data;
// nothing when the text is too long.
std::optional<std::string> seal_token_text(HistoryKey key, std::string_view domain, std::string_view json);
// The JSON text of a token; nothing for any token that is not canonical
// Base64 of 40 to 64 MiB bytes that authenticates under the key and domain.
std::optional<std::string> open_token_text(HistoryKey key, std::string_view domain, std::string_view token);

// Structural and comment history at the level of their payload texts (the
// typed payload codecs live with the body protocol codecs). Failures are
// InvalidStructuralHistoryToken without detail.
CompatResult<std::string> seal_history_json(std::string_view domain, std::string_view json);
CompatResult<std::string> open_history_json(std::string_view domain, std::string_view token);
// A fresh structural capability id: 24 random bytes, standard Base64.
std::string new_structural_capability_id();

// A set of capability ids claimed (issued) and used (consumed), behind one
// lock. Thread-safe.
class ClaimRegistry {
 public:
  enum class Outcome : uint8_t { kOk, kTaken, kPoisoned, kFull };
  ClaimRegistry(size_t max_issued, size_t max_consumed) : max_issued_(max_issued), max_consumed_(max_consumed) {}

  Outcome issue(const std::string& id);
  Outcome consume(const std::string& id);
  void release(const std::string& id);

 private:
  const size_t max_issued_;
  const size_t max_consumed_;
  support::PoisonMutex mu_;
  std::set<std::string> issued_;    // guarded by mu_
  std::set<std::string> consumed_;  // guarded by mu_
};

inline constexpr size_t kMaxIssuedClaims = 4096;
inline constexpr size_t kMaxConsumedClaims = 1u << 20;

// A claim on one capability id; releases the id when dropped unconsumed.
// Move-only.
template <class Tag>
class HistoryClaim {
 public:
  HistoryClaim(ClaimRegistry* registry, std::string id) : registry_(registry), id_(std::move(id)) {}
  HistoryClaim(HistoryClaim&& o) noexcept : registry_(o.registry_), id_(std::move(o.id_)), consumed_(o.consumed_) {
    o.registry_ = nullptr;
  }
  HistoryClaim(const HistoryClaim&) = delete;
  HistoryClaim& operator=(const HistoryClaim&) = delete;
  HistoryClaim& operator=(HistoryClaim&&) = delete;
  ~HistoryClaim() {
    if (registry_ != nullptr && !consumed_) registry_->release(id_);
  }
  const std::string& id() const { return id_; }
  bool consumed() const { return consumed_; }
  void mark_consumed() { consumed_ = true; }
  ClaimRegistry* registry() const { return registry_; }

 private:
  ClaimRegistry* registry_;
  std::string id_;
  bool consumed_ = false;
};

struct StructuralClaimTag;
struct MarkClaimTag;
using SevoStructuralHistoryClaim = HistoryClaim<StructuralClaimTag>;
using P3MarkHistoryClaim = HistoryClaim<MarkClaimTag>;

// Structural and comment history share one registry.
CompatResult<SevoStructuralHistoryClaim> issue_structural_history_claim(std::string_view capability_id);
CompatStatus consume_structural_history_claim(SevoStructuralHistoryClaim& claim);
// Mark history has a registry of its own.
CompatResult<P3MarkHistoryClaim> issue_mark_history_claim(std::string_view capability_id);
CompatStatus consume_mark_history_claim(P3MarkHistoryClaim& claim);

// Canonical standard Base64 of exactly 32 bytes.
CompatStatus check_mark_history_capability_id(std::string_view id);
// The payload for the other direction: a fresh capability id, expected and
// restore marks exchanged in every span.
P3MarkHistoryPayload opposite_mark_history_payload(const P3MarkHistoryPayload& payload);
CompatResult<std::string> seal_mark_history_token(const P3MarkHistoryPayload& payload);
// The payload of a mark-history token; InvalidRichEdit "decode mark-history
// payload" when it does not open or read.
CompatResult<P3MarkHistoryPayload> open_mark_history_token(std::string_view token);
SevoTextKitCompatError mark_history_decode_failure();

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
