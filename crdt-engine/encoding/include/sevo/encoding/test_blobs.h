#pragma once
// Small fixtures for tests of the blob readers: map changes and blobs
// around a given body. Header-only; used by tests only.
#include <gtest/gtest.h>

#include "sevo/changes/arena.h"
#include "sevo/changes/change.h"
#include "sevo/encoding/export_blob.h"

namespace sevo::test {

inline const ContainerID& test_map() {
  static const ContainerID map = ContainerID::root("m", ContainerType::Map);
  return map;
}

// One change of `n` map sets by `peer` from `counter`, at `lamport`.
inline Change map_change(const SharedArena& arena, PeerID peer, Counter counter, Lamport lamport,
                         size_t n, Frontiers deps = {}) {
  Change c;
  c.id = ID{peer, counter};
  c.lamport = lamport;
  c.deps = std::move(deps);
  for (size_t i = 0; i < n; ++i) {
    Counter at = counter + static_cast<Counter>(i);
    c.push_op(arena.convert_single_op(test_map(), at, RawOpContent{MapSet{"k", SevoValue(int64_t{at})}}));
  }
  return c;
}

// A blob of `mode` around `body`.
inline support::Bytes blob_of(EncodeMode mode, const support::Bytes& body) {
  auto blob = encode_blob(mode, kBlobHeaderLen, [&](support::Bytes& out) {
    out.insert(out.end(), body.begin(), body.end());
    return support::Result<void, SevoEncodeError>{};
  });
  EXPECT_TRUE(blob);
  return blob ? *blob : support::Bytes{};
}

}  // namespace sevo::test
