#include "morva/relay/client/migration_attestations.h"

#include "morva/crypto/identity.h"
#include "signed_request.h"

namespace morva::relay {

namespace http = boost::beast::http;
using error::Error;
using error::Result;

namespace {

bool signature_holds(std::string_view pub_hex, std::string_view sig_hex, std::string_view statement) {
  auto pub = hex_to_bytes32(pub_hex);
  auto sig = hex_to_bytes64(sig_hex);
  if (!pub || !sig) return false;
  return crypto::verify(*pub, support::as_bytes(statement), *sig);
}

// "?callerPub=..&iat=..&sig=.." for the signed list requests.
std::string signed_query(const SigningIdentity& id, int64_t iat, std::string_view sig) {
  return "?callerPub=" + urlencode(id.pub_hex) + "&iat=" + std::to_string(iat) + "&sig=" + urlencode(sig);
}

constexpr std::string_view kRowAttestations = "/row-migration-attestations";

}  // namespace

bool verify_row_migration_attestation(std::string_view room_id,
                                      const codecs::RowMigrationAttestationRelayRecord& record) {
  return signature_holds(record.callerPub, record.sig,
                         row_migration_attestation_message(room_id, record.callerPub, record.checkpoint, record.iat));
}

bool verify_note_migration_attestation(std::string_view room_id,
                                       const codecs::NoteMigrationAttestationRelayRecord& record) {
  return signature_holds(record.callerPub, record.sig,
                         note_migration_attestation_message(room_id, record.callerPub, record.checkpoint, record.iat));
}

std::optional<codecs::RowMigrationAttestationRelayRecord> find_matching_row_attestation(
    std::string_view room_id, std::string_view self_pub, const codecs::MigrationBackfillCheckpoint& local,
    const std::vector<codecs::RowMigrationAttestationRelayRecord>& records) {
  for (const auto& r : records) {
    if (same_hex(r.callerPub, self_pub)) continue;
    if (!(r.checkpoint == local)) continue;
    if (!verify_row_migration_attestation(room_id, r)) continue;
    return r;
  }
  return std::nullopt;
}

Task<void> publish_row_attestation(const HttpClient& client, std::string_view base, std::string room_id,
                                   const SigningIdentity& id, const codecs::MigrationBackfillCheckpoint& checkpoint) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, row_migration_attestation_message(room_id, id.pub_hex, checkpoint, iat));
  detail::SortedBody body;
  body.str("callerPub", id.pub_hex).raw("checkpoint", write_row_checkpoint_json(checkpoint));
  body.num("iat", iat).str("sig", sig);
  auto reply = co_await detail::post_json(client, detail::room_url(base, room_id, kRowAttestations), body);
  if (!reply) co_return support::fail(std::move(reply.error()));
  auto ok = read_ok_response(*reply);
  if (!ok) co_return support::fail(std::move(ok.error()));
  co_return Result<void>();
}

Task<std::vector<codecs::RowMigrationAttestationRelayRecord>> list_row_attestations(const HttpClient& client,
                                                                                     std::string_view base,
                                                                                     std::string room_id,
                                                                                     const SigningIdentity& id) {
  int64_t iat = now_ms();
  std::string sig = sign_hex(id, row_migration_attestation_list_message(room_id, id.pub_hex, iat));
  std::string url = detail::room_url(base, room_id, kRowAttestations) + signed_query(id, iat, sig);
  auto reply = co_await client.send(http::verb::get, std::move(url));
  if (!reply) co_return support::fail(std::move(reply.error()));
  auto list = read_reply<codecs::RowMigrationAttestationListResp>(*reply);
  if (!list) co_return support::fail(std::move(list.error()));
  co_return std::move(list->attestations);
}

Task<codecs::MigrationBackfillCheckpoint> exchange_row_attestation(const HttpClient& client, std::string_view base,
                                                                   std::string room_id, const SigningIdentity& id,
                                                                   codecs::MigrationBackfillCheckpoint local) {
  auto sent = co_await publish_row_attestation(client, base, room_id, id, local);
  if (!sent) co_return support::fail(std::move(sent.error()));
  auto records = co_await list_row_attestations(client, base, room_id, id);
  if (!records) co_return support::fail(std::move(records.error()));
  auto match = find_matching_row_attestation(room_id, id.pub_hex, local, *records);
  if (!match) {
    co_return support::fail(
        Error::relay("row migration requires a matching relay attestation from a distinct authorized client"));
  }
  co_return std::move(match->checkpoint);
}

}  // namespace morva::relay
