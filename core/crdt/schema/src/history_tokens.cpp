#include "morva/crdt/history_tokens.h"

#include "morva/crypto/primitives.h"
#include "support/encoding.h"

namespace morva::crdt {

namespace json = support::json;




namespace sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;

namespace {
// Drawn once per process on first use; never written anywhere.
const crypto::Key& key_of(HistoryKey which) {
  static const crypto::Key history = crypto::random_key();
  static const crypto::Key mark_history = crypto::random_key();
  return which == HistoryKey::kHistory ? history : mark_history;
}

std::string random_b64(size_t n) {
  support::Bytes bytes(n);
  crypto::random_bytes(bytes);
  return support::base64_encode(bytes);
}

ClaimRegistry& history_registry() {
  static ClaimRegistry* r = new ClaimRegistry(kMaxIssuedClaims, kMaxConsumedClaims);  // lives for the process
  return *r;
}
ClaimRegistry& mark_registry() {
  static ClaimRegistry* r = new ClaimRegistry(kMaxIssuedClaims, kMaxConsumedClaims);
  return *r;
}
}  // namespace

std::optional<std::string> seal_token_text(HistoryKey which, std::string_view domain, std::string_view json) {
  if (json.size() >= kMaxSealableJsonBytes) return std::nullopt;
  const crypto::Key key = key_of(which);  // wiped when this copy goes
  support::Bytes sealed = crypto::aead_seal(key, support::as_bytes(json), support::as_bytes(domain));
  return support::base64_encode(sealed);
}

std::optional<std::string> open_token_text(HistoryKey which, std::string_view domain, std::string_view token) {
  // The canonical decoder refuses missing padding and stray bits; the
  // length bounds come before any decryption work.
  if (token.size() > (kMaxTokenBytes + 2) / 3 * 4) return std::nullopt;
  auto bytes = support::base64_decode(token);
  if (!bytes || bytes->size() < kMinTokenBytes || bytes->size() > kMaxTokenBytes) return std::nullopt;
  const crypto::Key key = key_of(which);
  auto plain = crypto::aead_open(key, *bytes, support::as_bytes(domain));
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

CompatResult<std::string> seal_history_json(std::string_view domain, std::string_view json) {
  auto token = seal_token_text(HistoryKey::kHistory, domain, json);
  if (!token) return fail(E::invalid_structural_history_token());
  return std::move(*token);
}

CompatResult<std::string> open_history_json(std::string_view domain, std::string_view token) {
  auto json = open_token_text(HistoryKey::kHistory, domain, token);
  if (!json) return fail(E::invalid_structural_history_token());
  return std::move(*json);
}

std::string new_structural_capability_id() { return random_b64(24); }

ClaimRegistry::Outcome ClaimRegistry::issue(const std::string& id) {
  auto guard = mu_.lock_raw();
  if (mu_.poisoned()) return Outcome::kPoisoned;
  if (consumed_.count(id) > 0 || issued_.count(id) > 0) return Outcome::kTaken;
  if (issued_.size() >= max_issued_ || consumed_.size() >= max_consumed_) return Outcome::kFull;
  issued_.insert(id);
  return Outcome::kOk;
}

ClaimRegistry::Outcome ClaimRegistry::consume(const std::string& id) {
  auto guard = mu_.lock_raw();
  if (mu_.poisoned()) return Outcome::kPoisoned;
  if (issued_.erase(id) == 0) return Outcome::kTaken;
  if (!consumed_.insert(id).second) return Outcome::kTaken;
  return Outcome::kOk;
}

void ClaimRegistry::release(const std::string& id) {
  auto guard = mu_.lock_raw();
  if (mu_.poisoned()) return;
  issued_.erase(id);
}

CompatResult<SevoStructuralHistoryClaim> issue_structural_history_claim(std::string_view capability_id) {
  std::string id(capability_id);
  switch (history_registry().issue(id)) {
    case ClaimRegistry::Outcome::kOk:
      return SevoStructuralHistoryClaim(&history_registry(), std::move(id));
    case ClaimRegistry::Outcome::kTaken:
      return fail(E::structural_history_token_consumed());
    case ClaimRegistry::Outcome::kPoisoned:
    case ClaimRegistry::Outcome::kFull:
      break;
  }
  return fail(E::invalid_structural_history_token());
}

CompatStatus consume_structural_history_claim(SevoStructuralHistoryClaim& claim) {
  switch (claim.registry()->consume(claim.id())) {
    case ClaimRegistry::Outcome::kOk:
      claim.mark_consumed();
      return {};
    case ClaimRegistry::Outcome::kTaken:
      return fail(E::structural_history_token_consumed());
    default:
      return fail(E::invalid_structural_history_token());
  }
}

CompatResult<P3MarkHistoryClaim> issue_mark_history_claim(std::string_view capability_id) {
  std::string id(capability_id);
  switch (mark_registry().issue(id)) {
    case ClaimRegistry::Outcome::kOk:
      return P3MarkHistoryClaim(&mark_registry(), std::move(id));
    case ClaimRegistry::Outcome::kTaken:
      return fail(E::invalid_rich_edit("mark-history token was already consumed"));
    case ClaimRegistry::Outcome::kPoisoned:
      return fail(E::invalid_rich_edit("mark-history registry is poisoned"));
    case ClaimRegistry::Outcome::kFull:
      break;
  }
  return fail(E::invalid_rich_edit("mark-history registry is full"));
}

CompatStatus consume_mark_history_claim(P3MarkHistoryClaim& claim) {
  switch (claim.registry()->consume(claim.id())) {
    case ClaimRegistry::Outcome::kOk:
      claim.mark_consumed();
      return {};
    case ClaimRegistry::Outcome::kPoisoned:
      return fail(E::invalid_rich_edit("mark-history registry is poisoned"));
    default:
      return fail(E::invalid_rich_edit("mark-history token was already consumed"));
  }
}

CompatStatus check_mark_history_capability_id(std::string_view id) {
  auto bytes = support::base64_decode(id);
  if (!bytes || bytes->size() != 32) return fail(E::invalid_rich_edit("mark-history capability id is invalid"));
  return {};
}

P3MarkHistoryPayload opposite_mark_history_payload(const P3MarkHistoryPayload& payload) {
  P3MarkHistoryPayload out = payload;
  out.capabilityId = random_b64(32);
  for (auto& block : out.blocks) {
    for (auto& span : block.spans) std::swap(span.expectedMarks, span.restoreMarks);
  }
  return out;
}

CompatResult<std::string> seal_mark_history_token(const P3MarkHistoryPayload& payload) {
  const std::string json = json::write_text(payload);
  if (json.size() >= kMaxSealableJsonBytes) return fail(E::invalid_rich_edit("mark-history payload exceeds 64 MiB"));
  auto token = seal_token_text(HistoryKey::kMarkHistory, kMarkHistoryDomain, json);
  if (!token) return fail(E::invalid_rich_edit("seal mark-history token"));
  return std::move(*token);
}

SevoTextKitCompatError mark_history_decode_failure() { return E::invalid_rich_edit("decode mark-history payload"); }

CompatResult<P3MarkHistoryPayload> open_mark_history_token(std::string_view token) {
  auto json = open_token_text(HistoryKey::kMarkHistory, kMarkHistoryDomain, token);
  if (!json) return fail(mark_history_decode_failure());
  auto payload = json::read_text<P3MarkHistoryPayload>(*json, json::kBodyProtocol);
  if (!payload || payload->version != 1) return fail(mark_history_decode_failure());
  return std::move(*payload);
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
