#pragma once
// A diagnostic summary of one document: per container, how many op atoms
// its history holds, when it was last edited, how large its encoded state
// is, how deep it sits and whether it can still be reached from a root.
// Meant for diagnostics, not edit paths: every change is visited and every
// stored container encoded once.
#include <cstdint>
#include <map>
#include <unordered_map>

#include "sevo/state/doc_state.h"

namespace sevo {

struct ContainerStats {
  int64_t last_edit_time = 0;
  uint32_t size = 0;
  uint32_t depth = 0;
  uint32_t op_count = 0;
  bool dropped = false;
  friend bool operator==(const ContainerStats&, const ContainerStats&) = default;
};

// What the history says of each container: op atoms and latest timestamp.
struct HistoryStats {
  struct Entry {
    uint64_t op_count = 0;
    int64_t last_edit_time = 0;
  };
  std::unordered_map<ContainerIdx, Entry> by_container;
};

class DocAnalysis {
 public:
  static constexpr uint32_t kTinyBelow = 128;
  static constexpr uint32_t kLargeFrom = 1024;

  // Under the op log's lock.
  static HistoryStats history_stats(const OpLog& oplog);
  // Under the state's lock, after the op log's was released. Loads every
  // stored container. A hierarchy that cannot be walked (bytes from outside
  // whose parents disagree) counts every container as dropped.
  static DocAnalysis analyze(const HistoryStats& history, DocState& state);

  size_t dropped_len() const;
  size_t tiny_container_len() const;
  size_t large_container_len() const;

  std::map<ContainerID, ContainerStats> containers;
};

}  // namespace sevo
