// Reads arbitrary bytes as ops from three peers (inserts, deletes, moves,
// checkouts to earlier versions) for the sequence tracker. Ops from peers
// may name any position; the tracker must apply what fits and stay well
// formed, and its diffs must stay consistent with its versions.
#include <cstddef>
#include <cstdint>

#include "sevo/richtext/tracker.h"
#include "support/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sevo;
  using namespace sevo::richtext;
  Tracker t;
  Counter next[3] = {0, 0, 0};
  Lamport lamport = 0;
  for (size_t i = 0; i + 2 < size; i += 3) {
    uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
    PeerID peer = 1 + op % 3;
    Counter& c = next[op % 3];
    switch ((op >> 2) % 4) {
      case 0: {
        uint32_t n = 1 + b % 5;
        t.insert(IdFull{peer, lamport, c}, a, RichtextChunk::text(static_cast<uint32_t>(c), static_cast<uint32_t>(c) + n));
        c += static_cast<Counter>(n), lamport += n;
        break;
      }
      case 1: {
        uint64_t n = 1 + b % 4;
        t.delete_op(ID{peer, c}, ID{peer, 0}, a, n, (b & 0x80) != 0);
        c += static_cast<Counter>(n), lamport += static_cast<Lamport>(n);
        break;
      }
      case 2:
        t.move_op(IdFull{peer, lamport, c}, ID{static_cast<PeerID>(1 + b % 3), static_cast<Counter>(a % 8)}, a, b);
        c += 1, lamport += 1;
        break;
      default: {
        VersionVector vv = t.applied_vv();
        for (const auto& [p, end] : t.applied_vv()) vv.insert(p, end > a % 8 ? end - a % 8 : 0);
        if (b & 1) (void)t.diff(vv, t.applied_vv());
        else t.checkout(vv);
        break;
      }
    }
    std::string fault = t.check_invariants();
    if (!fault.empty()) support::fatal("tracker rope broken: " + fault);
  }
  t.checkout(t.applied_vv());
  (void)t.active_ids();
  return 0;
}
