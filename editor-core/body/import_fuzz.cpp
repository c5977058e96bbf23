// Opens outside bytes as a body and imports them into a body that already
// holds blocks. A refused import must leave blocks and version as they were;
// an accepted one must leave a body that validates and reads.
#include <cstddef>
#include <cstdint>

#include "sevo/body/body.h"
#include "support/fatal.h"

namespace {

sevo_body::SevoBody base() {
  sevo_body::SevoBody body;
  auto a = *sevo_body::BlockId::parse("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
  (void)body.apply(sevo_body::op::InsertBlock{a, std::nullopt, 0, "base", {{"k", int64_t{1}}}});
  (void)body.apply(sevo_body::op::InsertBlock{sevo_body::BlockId(), a, 0, "child", {}});
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  support::ByteView rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto opened = sevo_body::SevoBody::from_snapshot(rest);
    if (opened) {
      (void)opened->root_blocks();
      (void)opened->plaintext_prefix(64);
    }
    return 0;
  }
  auto body = base();
  auto before = *body.root_blocks();
  auto vv = body.version_vector();
  auto r = body.import_update(rest);
  if (!r) {
    if (body.version_vector() != vv) support::fatal("a refused import changed the version");
    auto after = body.root_blocks();
    if (!after || !(*after == before)) support::fatal("a refused import changed the blocks");
    return 0;
  }
  if (!body.validate()) support::fatal("an accepted import left an invalid body");
  if (!body.root_blocks()) support::fatal("an accepted import left an unreadable body");
  return 0;
}
