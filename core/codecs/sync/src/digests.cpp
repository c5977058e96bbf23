#include "morva/codecs/sync/digests.h"

#include <charconv>
#include <cmath>

#include "support/encoding.h"
#include "support/sha256.h"
#include "support/varint.h"

namespace morva::codecs {

NoteSnapshotHasher::NoteSnapshotHasher() { crypto_hash_sha256_init(&state_); }

void NoteSnapshotHasher::update(support::ByteView bytes) {
  crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
}

void NoteSnapshotHasher::update_be64(uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (7 - i)));
  update(b);
}

void NoteSnapshotHasher::update_framed(support::ByteView bytes) {
  update_be64(bytes.size());
  update(bytes);
}

std::string NoteSnapshotHasher::finish() && {
  support::Digest32 d;
  crypto_hash_sha256_final(&state_, d.data());
  return support::to_hex(d);
}

NoteSnapshotHasher note_snapshot_hasher(std::string_view notebook_id, int64_t upto_seq, uint64_t register_count) {
  NoteSnapshotHasher h;
  h.update_framed(support::as_bytes("morva.note-snapshot.v1"));
  h.update_framed(support::as_bytes(notebook_id));
  h.update_be64(static_cast<uint64_t>(upto_seq));
  h.update_be64(register_count);
  return h;
}

void hash_note_snapshot_register(NoteSnapshotHasher& h, const NoteSnapshotRegister& reg) {
  h.update_framed(support::as_bytes(reg.noteId));
  h.update_framed(support::as_bytes(reg.fieldId));
  if (reg.value) {
    const uint8_t present = 1;
    h.update(support::ByteView(&present, 1));
    h.update_framed(*reg.value);
  } else {
    const uint8_t absent = 0;
    h.update(support::ByteView(&absent, 1));
  }
  h.update_be64(static_cast<uint64_t>(reg.hlcWall));
  h.update_be64(static_cast<uint64_t>(reg.hlcCounter));
  h.update_framed(reg.actorId);
  const uint8_t tomb = reg.tombstone ? 1 : 0;
  h.update(support::ByteView(&tomb, 1));
}

std::string finish_note_snapshot_hash(NoteSnapshotHasher h) { return std::move(h).finish(); }

void append_state_vector(support::Bytes& out, const PeerCounters& vv) {
  support::write_uleb(out, vv.size());
  for (const auto& [peer, counter] : vv) {
    support::write_uleb(out, peer);
    support::write_zigzag(out, counter);
  }
}

SqlCell sql_cell(const SqlValue& v) {
  struct Visit {
    SqlCell operator()(std::monostate) const { return {"null", std::nullopt}; }
    SqlCell operator()(int64_t i) const { return {"integer", std::to_string(i)}; }
    SqlCell operator()(double d) const {
      if (std::isinf(d)) return {"real", d < 0 ? "-inf" : "inf"};
      char buf[512];
      auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
      return {"real", std::string(buf, r.ptr)};
    }
    SqlCell operator()(const std::string& s) const { return {"text", s}; }
    SqlCell operator()(const support::Bytes& b) const { return {"blob", support::base64_encode(b)}; }
  };
  return std::visit(Visit{}, v);
}

}  // namespace morva::codecs
