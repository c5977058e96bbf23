#pragma once
// Causal readiness of a decoded change against a version: whether the
// version already holds it, it can be appended now, or it must wait for an
// id that has not arrived.
#include "sevo/changes/change.h"
#include "sevo/versions/version_vector.h"

namespace sevo {

struct DepStatus {
  enum class Kind { kAlreadyKnown, kReady, kMissing };
  Kind kind = Kind::kReady;
  ID missing{};  // for kMissing: the id that must arrive first

  friend bool operator==(const DepStatus&, const DepStatus&) = default;
};

// `known` maps a peer to the counter after its last known op. A change the
// version covers entirely is known; one that starts past the peer's known
// ops waits for the op just before it; otherwise it waits for its first
// dependency the version lacks, and is ready when it lacks none (it may
// overlap what is known).
inline DepStatus check_change_deps(const VersionVector& known, const Change& change) {
  Counter have = known.get_or_zero(change.id.peer);
  if (change.ctr_end() <= have) return {DepStatus::Kind::kAlreadyKnown, {}};
  if (have < change.id.counter) return {DepStatus::Kind::kMissing, ID{change.id.peer, change.id.counter - 1}};
  DepStatus status;
  change.deps.for_each([&](ID dep) {
    if (status.kind == DepStatus::Kind::kReady && !known.includes_id(dep)) status = {DepStatus::Kind::kMissing, dep};
  });
  return status;
}

}  // namespace sevo
