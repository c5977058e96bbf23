#pragma once
// The shared arena of one document: compact container indices with parents
// and depths, inserted text stored once (with UTF-8, UTF-16 and Unicode
// positions), and inserted list values stored once. The op log, the state,
// the encoders and the handlers hold the same handle.
//
// Locks: a reader-writer lock for the container table, a mutex for the
// values and one for the text. No operation holds two of them at once;
// checkpoint, rollback and fork visit them in the order containers, values,
// text.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sevo/common/append_only_bytes.h"
#include "sevo/common/container_id.h"
#include "sevo/common/value.h"
#include "sevo/changes/container_idx.h"

namespace sevo {

struct Op;
struct RawOpContent;

// Positions of one place in the stored text.
struct StrIndexEntry {
  uint32_t bytes = 0;
  uint32_t utf16 = 0;
  uint32_t unicode = 0;
  friend bool operator==(const StrIndexEntry&, const StrIndexEntry&) = default;
};

// The sizes of an arena, taken before an import so that a failed one can be
// undone (rollback).
struct ArenaCheckpoint {
  size_t str_bytes = 0;
  size_t str_index = 0;
  uint32_t len_bytes = 0;
  uint32_t len_utf16 = 0;
  uint32_t len_unicode = 0;
  size_t containers = 0;
  size_t root_form = 0;
  size_t roots = 0;
  size_t values = 0;
  friend bool operator==(const ArenaCheckpoint&, const ArenaCheckpoint&) = default;
};

// The text kinds a position can be counted in.
enum class TextPosKind { kBytes, kUnicode, kUtf16, kEntity, kEvent };
// Length of `text` in that kind; none for event positions.
std::optional<size_t> text_len_in_kind(std::string_view text, TextPosKind kind);

class SharedArena {
 public:
  using ParentLookup = std::function<std::optional<ContainerID>(const ContainerID&)>;

  // A new, empty arena.
  SharedArena();
  // Handles are not copied by accident: share() hands out another handle on
  // the same arena, fork() an independent copy.
  SharedArena(const SharedArena&) = delete;
  SharedArena& operator=(const SharedArena&) = delete;
  SharedArena(SharedArena&&) noexcept = default;
  SharedArena& operator=(SharedArena&&) noexcept = default;
  // Another handle on this arena: every addition through one is seen by the other.
  SharedArena share() const { return SharedArena(inner_); }

  // ---- containers ----
  // The id's index, registering it (and a mergeable id's parents) when new.
  ContainerIdx register_container(const ContainerID& id) const;
  std::optional<ContainerIdx> id_to_idx(const ContainerID& id) const;
  std::optional<ContainerID> get_container_id(ContainerIdx idx) const;
  std::optional<ContainerID> idx_to_id(ContainerIdx idx) const { return get_container_id(idx); }
  // The parent; none for a root. A parent neither recorded nor obtainable
  // through the parent lookup stops the program
  // ("InternalError: Parent is not registered").
  std::optional<ContainerIdx> get_parent(ContainerIdx idx) const;
  // As get_parent, but none instead of stopping when the parent is neither
  // recorded nor obtainable (a container named from outside that no op of
  // this document created).
  std::optional<std::optional<ContainerIdx>> try_get_parent(ContainerIdx idx) const;
  void set_parent(ContainerIdx child, std::optional<ContainerIdx> parent) const;
  // Depth (1 = root), or none when it cannot be known yet.
  std::optional<uint16_t> container_depth(ContainerIdx idx) const;
  std::vector<ContainerIdx> root_container_indices() const;
  std::vector<std::optional<ContainerIdx>> export_parents() const;
  size_t container_count() const;
  void set_parent_lookup(ParentLookup lookup) const;

  // ---- values ----
  size_t alloc_value(SevoValue value) const;
  std::pair<size_t, size_t> alloc_values(std::vector<SevoValue> values) const;
  std::optional<SevoValue> value_at(size_t i) const;
  // Requires start <= end <= value count.
  std::vector<SevoValue> values_in_range(size_t start, size_t end) const;
  size_t value_count() const;

  // ---- text ----
  // Appends the text; returns its Unicode range.
  std::pair<uint32_t, uint32_t> alloc_str(std::string_view text) const;
  // Appends bytes that must be valid UTF-8; refuses (stores nothing and
  // answers false) otherwise.
  bool alloc_str_fast(support::ByteView bytes) const;
  struct StrAlloc {
    BytesSlice bytes;
    uint32_t unicode_start;
    uint32_t unicode_end;
  };
  StrAlloc alloc_str_with_slice(std::string_view text) const;
  // The stored bytes between two Unicode positions. Requires start <= end
  // <= the stored length.
  BytesSlice slice_str_by_unicode(uint32_t start, uint32_t end) const;
  // The stored text between two Unicode positions, copied; none when the
  // positions lie outside the text.
  std::optional<std::string> str_by_unicode(uint32_t start, uint32_t end) const;
  uint32_t str_len_bytes() const;
  uint32_t str_len_unicode() const;
  uint32_t str_len_utf16() const;
  std::vector<StrIndexEntry> str_index() const;

  // ---- ops ----
  // Converts an op of the exchange form into the arena form, storing its
  // text and values.
  Op inner_convert_op(RawOpContent content, Counter counter, ContainerIdx container) const;
  Op convert_single_op(const ContainerID& container, Counter counter, RawOpContent content) const;

  // ---- lifecycle ----
  // A new arena with copies of every table. Nothing mutable is shared: a
  // rollback in one cannot truncate the text of the other.
  SharedArena fork() const;
  ArenaCheckpoint checkpoint_for_rollback() const;
  // Undoes every addition since the checkpoint. Requires a checkpoint of this
  // arena taken before the additions.
  void rollback(const ArenaCheckpoint& checkpoint) const;
  // True when no text and no value is stored yet.
  bool can_import_snapshot() const;
  // Whether two handles refer to the same arena.
  bool same_arena(const SharedArena& other) const { return inner_ == other.inner_; }

 private:
  struct Inner;
  explicit SharedArena(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace sevo
