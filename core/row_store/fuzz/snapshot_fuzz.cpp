// Feeds outside bytes to the snapshot blob readers and openers: chunk and
// manifest blobs downloaded from the relay, and manifest plaintexts. The
// first byte picks the reader. Nothing may crash, and a blob that reads
// must write back to the same blob value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/row_store/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::row_store::snapshot;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  morva::crypto::Key key;
  switch (data[0] % 3) {
    case 0: {
      auto chunk = read_chunk_blob(text);
      if (!chunk) return 0;
      auto again = read_chunk_blob(chunk_blob(*chunk));
      if (!again || !(*again == *chunk)) std::abort();
      RowSnapshotManifest manifest{1, "db", 1, 0, 1, {}};
      RowSnapshotChunkDescriptor d{chunk->index, std::nullopt, "a", "a", 1, 1, std::string(64, '0')};
      SeenNonces seen;
      (void)open_chunk(manifest, d, *chunk, key, seen);
      break;
    }
    case 1: {
      auto sealed = read_manifest_blob(text);
      if (!sealed) return 0;
      auto again = read_manifest_blob(manifest_blob(*sealed));
      if (!again || !(*again == *sealed)) std::abort();
      (void)open_manifest("db", *sealed, key);
      break;
    }
    default: {
      auto manifest = morva::codecs::from_json<RowSnapshotManifest>(text);
      if (manifest) (void)validate_manifest_shape(*manifest);
      break;
    }
  }
  return 0;
}
