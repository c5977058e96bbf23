#pragma once
// Document configuration and the small run-length pieces of a transaction.
//
// Every field of Configure is its own shared cell: all copies of one
// Configure (the document keeps one and hands copies to its parts) see a
// change made through any of them.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <variant>

#include "sevo/common/compression.h"
#include "sevo/common/container_id.h"
#include "sevo/common/internal_string.h"
#include "sevo/common/value.h"
#include "sevo/changes/change.h"
#include "sevo/changes/style_config.h"

namespace sevo {

struct Configure {
  std::shared_ptr<std::pair<std::shared_mutex, StyleConfigMap>> text_style_config =
      std::make_shared<std::pair<std::shared_mutex, StyleConfigMap>>();
  std::shared_ptr<std::atomic<bool>> record_timestamp = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int64_t>> merge_interval_in_s = std::make_shared<std::atomic<int64_t>>(1000);
  std::shared_ptr<std::atomic<bool>> editable_detached_mode = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::pair<std::mutex, std::set<ContainerID>>> deleted_root_containers =
      std::make_shared<std::pair<std::mutex, std::set<ContainerID>>>();
  std::shared_ptr<std::atomic<bool>> hide_empty_root_containers = std::make_shared<std::atomic<bool>>(false);

  Configure();
};

// What a transaction remembers about each local op for its events. Only the
// kinds that run-length merge carry their fields here; the rest are opaque
// to the history.
struct EventHint {
  struct InsertText {
    uint32_t pos = 0;
    uint32_t event_len = 0;
    uint32_t unicode_len = 0;
    std::map<std::string, SevoValue> styles;
  };
  struct DeleteText {
    DeleteSpan span;
    size_t unicode_len = 0;
  };
  struct InsertList {
    uint32_t len = 0;
    size_t pos = 0;
  };
  struct DeleteList {
    DeleteSpan span;
  };
  struct Other {
    int kind = 0;  // Mark, SetList, Move, Map, Tree, MarkEnd, Counter
  };
  // The hints below cover one atom each and never merge; they carry what
  // the commit needs to build the event of a local edit.
  struct Mark {
    uint32_t start = 0;  // event positions
    uint32_t end = 0;
    InternalString key;
    SevoValue value;
  };
  struct MarkEnd {};
  struct SetList {
    size_t index = 0;
    SevoValue value;
  };
  struct Move {
    uint32_t from = 0;
    uint32_t to = 0;
    SevoValue value;
  };
  struct Map {
    InternalString key;
    std::optional<SevoValue> value;  // none for a deletion
  };
  // A tree edit: the op, the node's index under its new parent (create,
  // move) and, for a move or delete, its old parent in op form (none for the
  // root) and old index.
  struct Tree {
    TreeOp op;
    size_t index = 0;
    bool has_old = false;
    std::optional<TreeID> old_parent;
    size_t old_index = 0;
  };
  struct Counter {
    double amount = 0;
  };
  std::variant<InsertText, DeleteText, InsertList, DeleteList, Other, Mark, MarkEnd, SetList, Move, Map, Tree,
               Counter>
      v;

  bool can_merge(const EventHint& right) const;
  // Requires can_merge(right); stops the program otherwise.
  void merge_right(const EventHint& right);
};

// Owned text as a delta value.
void text_value_extend(std::string& self, std::string_view other);
// Splits at byte offset n (which must fall on a character boundary, else
// the program stops): returns the first n bytes, leaves the rest.
std::string text_take(std::string& self, size_t n);

enum class EventTriggerKind { kLocal, kImport, kCheckout };
enum class EncodedBlobMode { kSnapshot, kOutdatedSnapshot, kShallowSnapshot, kOutdatedUpdate, kUpdate };
std::string_view to_string(EventTriggerKind k);
std::string_view to_string(EncodedBlobMode m);
std::string_view to_string(CompressionType c);

}  // namespace sevo
