// The export blob reader, the framing of both fast bodies and the import of
// a blob into an empty document: no input may crash them, every view they
// return must lie inside the input, and a refused import leaves the
// document empty.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "sevo/encoding/blob_io.h"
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

// Loads the blob into an empty document and, when that works, exports it
// again: a loaded document must be whole enough to be written back.
void import_into_empty_document(support::ByteView input) {
  sevo::SharedArena arena;
  sevo::Configure config;
  sevo::OpLog oplog(arena.share(), config);
  sevo::DocState state(arena, config, std::make_shared<std::atomic<uint64_t>>(1), {});
  auto imported = sevo::import_blob(oplog, state, input);
  if (!imported) {
    if (!oplog.dag().vv().empty() || !state.frontiers().empty()) std::abort();
    return;
  }
  if (imported->loaded_snapshot && !imported->needs_checkout) {
    (void)state.get_deep_value();
    (void)sevo::export_snapshot(oplog, state);
  }
  (void)sevo::export_blob(oplog, state, sevo::ExportMode{sevo::ExportMode::Updates{sevo::VersionVector{}}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  support::ByteView input(data, size);
  // The document readers check the checksum first; without it the fuzzer
  // would never reach them, so the fuzz build lets any checksum through by
  // importing the blob with its checksum recomputed.
  {
    auto loose = sevo::parse_blob_header(input, false);
    if (loose && (loose->mode == sevo::EncodeMode::FastSnapshot || loose->mode == sevo::EncodeMode::FastUpdates)) {
      auto rebuilt = sevo::encode_blob(loose->mode, input.size(), [&](support::Bytes& out) {
        out.insert(out.end(), loose->body.begin(), loose->body.end());
        return support::Result<void, sevo::SevoEncodeError>{};
      });
      if (rebuilt) {
        import_into_empty_document(*rebuilt);
        (void)sevo::decode_import_blob_meta(*rebuilt, true);
      }
    }
  }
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
