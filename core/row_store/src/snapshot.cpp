#include "morva/row_store/snapshot.h"

#include <algorithm>
#include <limits>
#include <span>

#include "support/encoding.h"
#include "support/sha256.h"
#include "try.h"

namespace morva::row_store::snapshot {

namespace json = codecs::json;
using support::Bytes;
using support::ByteView;

namespace {

// Fixed labels every device must agree on; changing one makes existing
// snapshots unreadable.
constexpr std::string_view kKeyLabel = "morva-row-snapshot-v1";
constexpr std::string_view kChunkLabel = "morva-row-snapshot-chunk-v1";
constexpr std::string_view kManifestLabel = "morva-row-snapshot-manifest-v1";
static_assert(kKeyLabel.size() == 21 && kChunkLabel.size() == 27 && kManifestLabel.size() == 30);

// The label with one zero byte after it, as a JSON array of byte values.
std::string label_array(std::string_view label) {
  std::string out = "[";
  for (unsigned char c : label) {
    out += std::to_string(static_cast<unsigned>(c));
    out += ',';
  }
  out += "0]";
  return out;
}

std::string json_text(std::string_view s) { return codecs::to_json(std::string(s)); }

bool is_digest_text(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

RowStoreError serialization(const json::Error& e) {
  return RowStoreError(RowStoreError::Kind::Serialization, e.text());
}

}  // namespace

const json::Record<RowSnapshotChunk>& json_descriptor(std::type_identity<RowSnapshotChunk>) {
  using C = RowSnapshotChunk;
  static const json::Record<C> d(json::struct_name("RowSnapshotChunk"), json::kLenient,
                                 {json::required<&C::index>("index"), json::required<&C::nonceB64>("nonceB64"),
                                  json::required<&C::ciphertextB64>("ciphertextB64")});
  return d;
}

const json::Record<RowSnapshotSealedManifest>& json_descriptor(std::type_identity<RowSnapshotSealedManifest>) {
  using C = RowSnapshotSealedManifest;
  static const json::Record<C> d(json::struct_name("RowSnapshotSealedManifest"), json::kLenient,
                                 {json::required<&C::nonceB64>("nonceB64"),
                                  json::required<&C::ciphertextB64>("ciphertextB64"),
                                  json::required<&C::ciphertextSha256>("ciphertextSha256")});
  return d;
}

RowStoreError snapshot_error(std::string_view message) {
  return RowStoreError(RowStoreError::Kind::InvalidSchema, std::string(message));
}

crypto::Key derive_snapshot_key(std::string_view database_id, const crypto::Key& wire_key) {
  return crypto::hkdf_sha256_key(support::as_bytes(database_id), wire_key.view(), support::as_bytes(kKeyLabel));
}

Bytes chunk_aad(std::string_view database_id, uint64_t schema_revision, int64_t upto_seq,
                const RowSnapshotChunkDescriptor& d) {
  std::string out = "{\"domain\":" + label_array(kChunkLabel) + ",\"version\":1,\"databaseId\":" +
                    json_text(database_id) + ",\"schemaRevision\":" + std::to_string(schema_revision) +
                    ",\"uptoSeq\":" + std::to_string(upto_seq) + ",\"index\":" + std::to_string(d.index) +
                    ",\"firstRowId\":" + json_text(d.firstRowId) + ",\"lastRowId\":" + json_text(d.lastRowId) +
                    ",\"rowCount\":" + std::to_string(d.rowCount) +
                    ",\"plaintextLen\":" + std::to_string(d.plaintextLen) + "}";
  return support::to_bytes(out);
}

Bytes manifest_aad(std::string_view database_id) {
  return support::to_bytes("[" + label_array(kManifestLabel) + "," + json_text(database_id) + "]");
}

std::string encode_chunk_plain(std::string_view database_id, uint64_t schema_revision, int64_t upto_seq,
                               uint32_t index, const std::vector<RowPageRecord>& rows) {
  SnapshotChunkPlain plain{1, std::string(database_id), schema_revision, upto_seq, index, rows};
  return codecs::to_json(plain);
}

uint64_t empty_plain_len(std::string_view database_id, uint64_t schema_revision, int64_t upto_seq,
                         uint32_t index) {
  return encode_chunk_plain(database_id, schema_revision, upto_seq, index, {}).size();
}

std::string encode_record(const RowPageRecord& row) { return codecs::to_json(row); }

Result<SealedChunk> seal_chunk(std::string_view database_id, uint64_t schema_revision, int64_t upto_seq,
                               uint32_t index, const std::vector<RowPageRecord>& rows,
                               const crypto::Key& wire_key) {
  std::string plain = encode_chunk_plain(database_id, schema_revision, upto_seq, index, rows);
  if (rows.empty() || rows.size() > kMaxChunkRows || plain.size() > kMaxChunkPlaintext)
    return support::fail(snapshot_error("invalid snapshot chunk bounds"));
  RowSnapshotChunkDescriptor d;
  d.index = index;
  d.firstRowId = rows.front().rowId;
  d.lastRowId = rows.back().rowId;
  d.rowCount = static_cast<uint32_t>(rows.size());
  d.plaintextLen = plain.size();
  crypto::Key key = derive_snapshot_key(database_id, wire_key);
  Bytes nonce(crypto::kNonceLen);
  crypto::random_bytes(nonce);
  Bytes aad = chunk_aad(database_id, schema_revision, upto_seq, d);
  Bytes sealed = crypto::aead_seal_with_nonce(key, nonce, support::as_bytes(plain), aad);
  if (sealed.size() != crypto::kNonceLen + plain.size() + crypto::kTagLen)
    return support::fail(snapshot_error("snapshot encryption failed"));
  ByteView ct(sealed.data() + crypto::kNonceLen, sealed.size() - crypto::kNonceLen);
  d.ciphertextSha256 = support::sha256_hex(ct);
  RowSnapshotChunk chunk{index, support::base64_encode(nonce), support::base64_encode(ct)};
  return SealedChunk{std::move(d), std::move(chunk)};
}

namespace {

// Opens nonce + ciphertext-with-tag; nullopt when the tag does not verify.
std::optional<Bytes> aead_open_parts(const crypto::Key& key, const Bytes& nonce, const Bytes& ct, ByteView aad) {
  Bytes blob;
  blob.reserve(nonce.size() + ct.size());
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), ct.begin(), ct.end());
  return crypto::aead_open(key, blob, aad);
}

}  // namespace

Result<std::vector<RowPageRecord>> open_chunk(const RowSnapshotManifest& manifest,
                                              const RowSnapshotChunkDescriptor& descriptor,
                                              const RowSnapshotChunk& chunk, const crypto::Key& wire_key,
                                              SeenNonces& seen) {
  if (chunk.index != descriptor.index)
    return support::fail(snapshot_error("snapshot chunk order does not match its manifest"));
  auto nonce = support::base64_decode(chunk.nonceB64);
  if (!nonce) return support::fail(snapshot_error("snapshot nonce is not base64"));
  std::string nonce_key(nonce->begin(), nonce->end());
  if (nonce->size() != crypto::kNonceLen || seen.contains(nonce_key))
    return support::fail(snapshot_error("snapshot nonce is invalid or reused"));
  seen.insert(std::move(nonce_key));
  auto ct = support::base64_decode(chunk.ciphertextB64);
  if (!ct) return support::fail(snapshot_error("snapshot ciphertext is not base64"));
  if (support::sha256_hex(*ct) != descriptor.ciphertextSha256)
    return support::fail(snapshot_error("snapshot ciphertext hash mismatch"));
  crypto::Key key = derive_snapshot_key(manifest.databaseId, wire_key);
  Bytes aad = chunk_aad(manifest.databaseId, manifest.schemaRevision, manifest.uptoSeq, descriptor);
  auto plain = aead_open_parts(key, *nonce, *ct, aad);
  if (!plain) return support::fail(snapshot_error("snapshot AEAD verification failed"));
  if (plain->size() != descriptor.plaintextLen)
    return support::fail(snapshot_error("snapshot plaintext length mismatch"));
  auto parsed = codecs::from_json_bytes<SnapshotChunkPlain>(*plain);
  if (!parsed) return support::fail(serialization(parsed.error()));
  const SnapshotChunkPlain& p = *parsed;
  if (p.version != 1 || p.databaseId != manifest.databaseId || p.schemaRevision != manifest.schemaRevision ||
      p.uptoSeq != manifest.uptoSeq || p.index != chunk.index || p.rows.size() != descriptor.rowCount)
    return support::fail(snapshot_error("snapshot chunk metadata mismatch"));
  if (p.rows.empty() || p.rows.front().rowId != descriptor.firstRowId ||
      p.rows.back().rowId != descriptor.lastRowId)
    return support::fail(snapshot_error("snapshot row boundaries mismatch"));
  return std::move(parsed->rows);
}

Result<void> validate_manifest_shape(const RowSnapshotManifest& m) {
  if (m.version != 1 || m.databaseId.empty() || m.uptoSeq < 0)
    return support::fail(snapshot_error("invalid snapshot manifest"));
  uint64_t total = 0;
  for (size_t i = 0; i < m.chunks.size(); ++i) {
    const auto& d = m.chunks[i];
    // std::string compares bytes as unsigned char, so a proper prefix is smaller.
    bool ok = d.index == i && d.rowCount >= 1 && d.rowCount <= kMaxChunkRows && d.plaintextLen >= 1 &&
              d.plaintextLen <= kMaxChunkPlaintext && !d.firstRowId.empty() && !(d.firstRowId > d.lastRowId) &&
              is_digest_text(d.ciphertextSha256);
    if (!ok) return support::fail(snapshot_error("invalid snapshot chunk descriptor"));
    if (total > std::numeric_limits<uint64_t>::max() - d.rowCount)
      return support::fail(snapshot_error("snapshot row count overflow"));
    total += d.rowCount;
  }
  if (total != m.rowCount || (total == 0) != m.chunks.empty())
    return support::fail(snapshot_error("snapshot manifest row count mismatch"));
  return {};
}

Result<void> validate_record(const RowPageRecord& row) {
  if (row.rowId.empty()) return support::fail(snapshot_error("snapshot row is malformed"));
  std::unordered_set<std::string_view> ids;
  for (const auto& cell : row.cells)
    if (cell.propertyId.empty()) return support::fail(snapshot_error("snapshot row is malformed"));
  for (const auto& cell : row.cells)
    if (!ids.insert(cell.propertyId).second) return support::fail(snapshot_error("snapshot row has duplicate cells"));
  return {};
}

Result<RowSnapshotSealedManifest> seal_manifest(const RowSnapshotManifest& manifest, const crypto::Key& wire_key) {
  RS_TRY(validate_manifest_shape(manifest));
  std::string plain = codecs::to_json(manifest);
  crypto::Key key = derive_snapshot_key(manifest.databaseId, wire_key);
  Bytes nonce(crypto::kNonceLen);
  crypto::random_bytes(nonce);
  Bytes sealed = crypto::aead_seal_with_nonce(key, nonce, support::as_bytes(plain), manifest_aad(manifest.databaseId));
  if (sealed.size() != crypto::kNonceLen + plain.size() + crypto::kTagLen)
    return support::fail(snapshot_error("snapshot manifest encryption failed"));
  ByteView ct(sealed.data() + crypto::kNonceLen, sealed.size() - crypto::kNonceLen);
  return RowSnapshotSealedManifest{support::base64_encode(nonce), support::base64_encode(ct), support::sha256_hex(ct)};
}

Result<RowSnapshotManifest> open_manifest(std::string_view expected_database_id,
                                          const RowSnapshotSealedManifest& sealed, const crypto::Key& wire_key) {
  if (expected_database_id.empty() || !is_digest_text(sealed.ciphertextSha256))
    return support::fail(snapshot_error("invalid sealed snapshot manifest"));
  auto nonce = support::base64_decode(sealed.nonceB64);
  if (!nonce) return support::fail(snapshot_error("snapshot manifest nonce is not base64"));
  if (nonce->size() != crypto::kNonceLen)
    return support::fail(snapshot_error("snapshot manifest nonce has invalid length"));
  auto ct = support::base64_decode(sealed.ciphertextB64);
  if (!ct) return support::fail(snapshot_error("snapshot manifest ciphertext is not base64"));
  if (support::sha256_hex(*ct) != sealed.ciphertextSha256)
    return support::fail(snapshot_error("snapshot manifest ciphertext hash mismatch"));
  crypto::Key key = derive_snapshot_key(expected_database_id, wire_key);
  auto plain = aead_open_parts(key, *nonce, *ct, manifest_aad(expected_database_id));
  if (!plain) return support::fail(snapshot_error("snapshot manifest AEAD verification failed"));
  auto parsed = codecs::from_json_bytes<RowSnapshotManifest>(*plain);
  if (!parsed) return support::fail(serialization(parsed.error()));
  if (parsed->databaseId != expected_database_id)
    return support::fail(snapshot_error("snapshot manifest database id mismatch"));
  RS_TRY(validate_manifest_shape(*parsed));
  return std::move(*parsed);
}

std::string chunk_blob(const RowSnapshotChunk& chunk) {
  return support::base64_encode(support::as_bytes(codecs::to_json(chunk)));
}

std::string manifest_blob(const RowSnapshotSealedManifest& sealed) {
  return support::base64_encode(support::as_bytes(codecs::to_json(sealed)));
}

namespace {

template <class T>
Result<T> read_blob(std::string_view text, size_t max_text, size_t max_decoded, std::string_view what) {
  // Bounded before decoding and again before parsing, so an oversized blob
  // is refused without being built in memory.
  if (text.size() > max_text) return support::fail(snapshot_error(std::string(what) + " blob exceeds its bound"));
  auto decoded = support::base64_decode(text);
  if (!decoded) return support::fail(snapshot_error(std::string(what) + " blob is not base64: invalid Base64 text"));
  if (decoded->size() > max_decoded)
    return support::fail(snapshot_error(std::string(what) + " blob exceeds its bound"));
  auto parsed = codecs::from_json_bytes<T>(*decoded);
  if (!parsed) return support::fail(serialization(parsed.error()));
  return std::move(*parsed);
}

}  // namespace

Result<RowSnapshotChunk> read_chunk_blob(std::string_view text) {
  return read_blob<RowSnapshotChunk>(text, kMaxChunkBlobText, kMaxChunkBlobDecoded, "snapshot chunk");
}

Result<RowSnapshotSealedManifest> read_manifest_blob(std::string_view text) {
  return read_blob<RowSnapshotSealedManifest>(text, kMaxManifestBlobText, kMaxManifestBlobDecoded,
                                              "snapshot manifest");
}

}  // namespace morva::row_store::snapshot
