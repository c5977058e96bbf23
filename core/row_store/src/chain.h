#pragma once
// The hash chain that turns a run of canonical rows into one digest. The
// backfill and the projection share the construction and differ only in
// their labels, so their digests never coincide.
#include <string>
#include <string_view>

#include "support/sha256.h"

namespace morva::row_store::migration {

struct ChainLabels {
  std::string_view initial;
  std::string_view row;
};

// The digest of the initial label alone.
support::Digest32 chain_start(const ChainLabels& labels);
// SHA-256 of the row label, the previous value, the canonical length as a
// big-endian u64 and the canonical bytes.
support::Digest32 chain_step(const ChainLabels& labels, const support::Digest32& previous,
                             const std::string& canonical);

}  // namespace morva::row_store::migration
