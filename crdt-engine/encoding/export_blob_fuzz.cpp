// The export blob reader and the framing of both fast bodies: no input may
// crash them, and every view they return must lie inside the input.
#include <cstdint>
#include <cstdlib>

#include "sevo/encoding/export_blob.h"
#include "sevo/encoding/import_blob.h"
#include "sevo/encoding/update_body.h"

namespace {

void check_inside(support::ByteView part, support::ByteView whole) {
  if (part.empty()) return;
  if (part.data() < whole.data() || part.data() + part.size() > whole.data() + whole.size()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  support::ByteView input(data, size);
  // Both with and without the checksum, so corrupted bodies reach the readers.
  (void)sevo::parse_blob_header(input, true);
  auto blob = sevo::parse_blob_header(input, false);
  if (!blob) return 0;
  check_inside(blob->body, input);
  if (blob->mode == sevo::EncodeMode::FastSnapshot) {
    auto sections = sevo::decode_snapshot_sections(blob->body);
    bool exact = static_cast<bool>(sevo::check_snapshot_section_lengths(blob->body));
    if (static_cast<bool>(sections) != exact) std::abort();
    if (sections) {
      check_inside(sections->oplog, blob->body);
      check_inside(sections->state, blob->body);
      check_inside(sections->shallow_root_state, blob->body);
    }
    if (auto oplog = sevo::snapshot_oplog_section(blob->body)) check_inside(*oplog, blob->body);
    sevo::OpLog oplog(sevo::SharedArena(), sevo::Configure{});
    (void)sevo::decode_oplog(oplog, *blob);
  } else if (blob->mode == sevo::EncodeMode::FastUpdates) {
    auto blocks = sevo::split_update_blocks(blob->body);
    if (blocks) {
      if (blocks->size() > blob->body.size()) std::abort();
      for (auto b : *blocks) check_inside(b, blob->body);
    }
    sevo::SharedArena arena;
    auto changes = sevo::decode_updates(sevo::VersionVector{}, arena,
                                        sevo::SharedBytes::copy_of(blob->body));
    if (changes && !blocks) std::abort();
    auto meta = sevo::decode_updates_blob_meta(*blob);
    if (static_cast<bool>(meta) != static_cast<bool>(changes)) std::abort();
    if (meta && meta->change_count != changes->size()) std::abort();
  }
  return 0;
}
