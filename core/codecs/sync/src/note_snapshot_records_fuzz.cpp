// Fuzz target over the readers of note snapshot plaintexts (manifest and
// chunk) that arrive from relay blobs. The first byte picks the record.
// What reads must write and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "morva/codecs/sync/note_snapshot_records.h"

namespace {

using namespace morva::codecs;

template <class T>
void round_trip(std::string_view text) {
  auto first = from_json<T>(text);
  if (!first) {
    (void)first.error().text();
    return;
  }
  std::string written = to_json(*first);
  auto second = from_json<T>(written);
  if (!second || to_json(*second) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0)
    round_trip<NoteSnapshotManifest>(text);
  else
    round_trip<NoteSnapshotChunk>(text);
  return 0;
}
