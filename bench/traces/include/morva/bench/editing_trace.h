#pragma once
// A real editing history: start and end text and every patch in order.
#include <cstdint>
#include <string>
#include <vector>

namespace morva::bench {

struct TracePatch {
  uint64_t pos;  // Unicode scalars
  uint64_t del;
  std::string ins;
};

struct EditingTrace {
  std::string start;
  std::string end;
  std::vector<TracePatch> patches;
};

// Reads "<name>.json.gz" from $MORVA_BENCH_DATA, else from the shared bench
// data folder. Throws when the file cannot be read or parsed.
EditingTrace load_editing_trace(const std::string& name);

}  // namespace morva::bench
