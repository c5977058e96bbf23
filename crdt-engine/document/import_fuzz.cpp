// Imports outside bytes into a document that already holds history and
// checks that a refused import changed nothing. The first byte chooses
// between the bytes as they are and the rest wrapped as the body of a blob
// with a correct checksum, so the decoders behind the checksum are reached.
#include <cstddef>
#include <cstdint>

#include "sevo/document/doc.h"
#include "sevo/encoding/export_blob.h"
#include "support/fatal.h"

namespace {

sevo::SevoDoc base() {
  sevo::SevoDoc doc = *sevo::SevoDoc::with_peer(1);
  (void)doc.get_text("t")->insert_utf8(0, "base");
  (void)doc.get_map("m")->insert("k", sevo::SevoValue(int64_t{1}));
  (void)doc.get_list("l")->push(sevo::SevoValue("v"));
  doc.commit();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  support::Bytes blob;
  const uint8_t choice = data[0] % 3;
  support::ByteView rest(data + 1, size - 1);
  if (choice == 0) {
    blob.assign(rest.begin(), rest.end());
  } else {
    auto mode = choice == 1 ? sevo::EncodeMode::FastUpdates : sevo::EncodeMode::FastSnapshot;
    auto wrapped = sevo::encode_blob(mode, sevo::kBlobHeaderLen + rest.size(), [&](support::Bytes& out) {
      out.insert(out.end(), rest.begin(), rest.end());
      return support::Result<void, sevo::SevoEncodeError>{};
    });
    if (!wrapped) return 0;
    blob = std::move(*wrapped);
  }
  sevo::SevoDoc doc = base();
  const sevo::SevoValue before = doc.get_deep_value();
  const sevo::VersionVector vv = doc.oplog_vv();
  auto r = doc.import(blob);
  if (!r) {
    support::check(doc.get_deep_value() == before, "a refused import changed the value");
    support::check(doc.oplog_vv() == vv, "a refused import changed the history");
  }
  // Into an empty document too (the snapshot road).
  sevo::SevoDoc empty = *sevo::SevoDoc::with_peer(2);
  if (!empty.import(blob)) {
    support::check(empty.oplog_vv().empty(), "a refused import into an empty document left history");
  }
  return 0;
}
