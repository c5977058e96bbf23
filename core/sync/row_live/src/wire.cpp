#include "morva/sync/row_live/wire.h"

#include "morva/codecs/sync/json_io.h"
#include "morva/crypto/labels.h"
#include "morva/row_store/batch_json.h"
#include "support/encoding.h"

namespace morva::sync::row_live {


namespace {

constexpr size_t kNonceAndTag = 24 + 16;
constexpr std::string_view kBase64Fault = "invalid Base64 text";

error::Error crypto_error(std::string message) { return error::Error::crypto(std::move(message)); }

void put_be32(support::Bytes& out, size_t n) {
  auto v = static_cast<uint32_t>(n);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_part(support::Bytes& out, std::string_view text) {
  put_be32(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

std::string room_of(std::string_view database_id) { return "db:" + std::string(database_id); }

}  // namespace

error::Result<crypto::Key> derive_database_row_wire_key(const crypto::Key& notebook_key,
                                                        std::string_view database_id) {
  if (database_id.empty()) return support::fail(crypto_error("database row wire key requires a database id"));
  return crypto::hkdf_sha256_key(support::as_bytes(database_id), notebook_key.view(),
                                 support::as_bytes(crypto::labels::kRowWireKeyInfo));
}

support::Bytes row_batch_aad(uint16_t version, std::string_view room_id, std::string_view database_id,
                             std::string_view op_id) {
  support::Bytes out(crypto::labels::kRowBatchAd.begin(), crypto::labels::kRowBatchAd.end());
  out.reserve(out.size() + 14 + room_id.size() + database_id.size() + op_id.size());
  out.push_back(static_cast<uint8_t>(version >> 8));
  out.push_back(static_cast<uint8_t>(version));
  put_part(out, room_id);
  put_part(out, database_id);
  put_part(out, op_id);
  return out;
}

error::Result<void> validate_batch_for_room(std::string_view room_id, const row_store::RowOpBatch& batch) {
  if (batch.version != 1) {
    return support::fail(crypto_error("unsupported database row operation version " + std::to_string(batch.version)));
  }
  if (batch.op_id.empty() || batch.database_id.empty() || batch.actor_pub.empty() ||
      room_of(batch.database_id) != room_id) {
    return support::fail(crypto_error("database row batch does not match its relay room"));
  }
  return {};
}

error::Result<std::string> encode_row_batch_for_relay(std::string_view room_id, const row_store::RowOpBatch& batch,
                                                      const crypto::Key& wire_key) {
  if (auto ok = validate_batch_for_room(room_id, batch); !ok) return support::fail(std::move(ok).error());
  support::Bytes aad = row_batch_aad(kRowWireVersion, room_id, batch.database_id, batch.op_id);
  std::string plain = row_store::batch_to_json(batch);
  support::Bytes sealed = crypto::aead_seal(wire_key, support::as_bytes(plain), aad);
  RowOpWireEnvelope envelope{kRowWireVersion, batch.database_id, batch.op_id, support::base64_encode(sealed)};
  return support::base64_encode(support::as_bytes(codecs::to_json(envelope)));
}

error::Result<row_store::RowOpBatch> decode_row_batch_from_relay(std::string_view room_id, std::string_view payload,
                                                                 const crypto::Key& wire_key) {
  auto outer = support::base64_decode(payload);
  if (!outer) return support::fail(error::Error::base64(std::string(kBase64Fault)));
  auto envelope = codecs::from_json_bytes<RowOpWireEnvelope>(*outer);
  if (!envelope) return support::fail(error::Error::serialization(envelope.error().text()));
  if (envelope->version != kRowWireVersion) {
    return support::fail(crypto_error("unsupported database row wire version " + std::to_string(envelope->version)));
  }
  if (room_of(envelope->databaseId) != room_id || envelope->opId.empty()) {
    return support::fail(crypto_error("database row envelope does not match its relay room"));
  }
  auto sealed = support::base64_decode(envelope->ciphertextB64);
  if (!sealed) return support::fail(error::Error::base64(std::string(kBase64Fault)));
  if (sealed->size() < kNonceAndTag) {
    return support::fail(crypto_error("database row ciphertext is shorter than nonce and tag"));
  }
  support::Bytes aad = row_batch_aad(envelope->version, room_id, envelope->databaseId, envelope->opId);
  auto plain = crypto::aead_open(wire_key, *sealed, aad);
  if (!plain) return support::fail(crypto_error("database row batch authentication failed"));
  auto batch = codecs::from_json_bytes<row_store::RowOpBatch>(*plain);
  if (!batch) return support::fail(error::Error::serialization(batch.error().text()));
  if (auto ok = validate_batch_for_room(room_id, *batch); !ok) return support::fail(std::move(ok).error());
  if (envelope->databaseId != batch->database_id || envelope->opId != batch->op_id) {
    return support::fail(crypto_error("database row envelope and batch metadata disagree"));
  }
  return std::move(*batch);
}

std::string encode_snapshot_chunk_blob(const row_store::snapshot::RowSnapshotChunk& chunk) {
  return row_store::snapshot::chunk_blob(chunk);
}

std::string encode_snapshot_manifest_blob(const row_store::snapshot::RowSnapshotSealedManifest& sealed) {
  return row_store::snapshot::manifest_blob(sealed);
}

error::Result<row_store::snapshot::RowSnapshotSealedManifest> decode_snapshot_manifest_blob(std::string_view text) {
  using row_store::snapshot::kMaxManifestBlobDecoded;
  using row_store::snapshot::kMaxManifestBlobText;
  const auto too_large = [] { return error::Error::relay("row snapshot manifest exceeds its bound"); };
  if (text.size() > kMaxManifestBlobText) return support::fail(too_large());
  auto decoded = support::base64_decode(text);
  if (!decoded) return support::fail(error::Error::base64(std::string(kBase64Fault)));
  if (decoded->size() > kMaxManifestBlobDecoded) return support::fail(too_large());
  auto sealed = codecs::from_json_bytes<row_store::snapshot::RowSnapshotSealedManifest>(*decoded);
  if (!sealed) return support::fail(error::Error::relay("invalid row snapshot manifest: " + sealed.error().text()));
  return std::move(*sealed);
}

}  // namespace morva::sync::row_live
