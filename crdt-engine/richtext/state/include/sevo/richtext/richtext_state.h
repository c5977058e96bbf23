#pragma once
// The container state of a rich-text container. It holds the rich-text core
// lazily: a state read from a snapshot stays a flat loader until an
// operation needs the chunk tree, and appending diffs keep it flat.
//
// Diffs come from peers through imports: validate_diff (also run by both
// apply operations) refuses a diff that retains or deletes past the end or
// ends a style that never started, and a refused diff changes nothing.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "sevo/containers/container_state.h"
#include "sevo/event/text_diff.h"
#include "sevo/richtext/richtext_snapshot.h"
#include "sevo/richtext/richtext_tree.h"

namespace sevo {

using TextStyleConfig = std::shared_ptr<std::pair<std::shared_mutex, StyleConfigMap>>;

class RichtextState final : public ContainerState {
 public:
  RichtextState(ContainerIdx idx, TextStyleConfig config);

  // Reads the value part of the snapshot bytes.
  static support::Result<std::pair<SevoValue, support::ByteView>, SevoError> decode_value(support::ByteView bytes);
  // Reads the state part against the value; the result is unbuilt and has
  // version 1.
  static support::Result<std::unique_ptr<RichtextState>, SevoError> decode_snapshot_fast(
      ContainerIdx idx, const SevoValue& value, support::ByteView state_bytes, const Configure& config);

  // ---- ContainerState ----
  ContainerIdx container_idx() const override { return idx_; }
  support::Result<LocalOpEffect, SevoError> apply_local_op(const RawOp& raw, const Op& op) override;
  support::Result<void, SevoError> validate_diff(const StateDiff& diff) const override;
  Diff apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) override;
  support::Result<void, SevoError> apply_diff(StateDiff diff, const ApplyContext& ctx) override;
  Diff to_diff(DocContext& doc) const override;
  SevoValue get_value() const override;
  std::optional<Index> get_child_index(const ContainerID&) const override { return std::nullopt; }
  std::vector<ContainerID> get_child_containers() const override { return {}; }
  bool contains_child(const ContainerID&) const override { return false; }
  std::unique_ptr<ContainerState> fork(const Configure& config) const override;
  bool is_state_empty() const override;
  void encode_snapshot(support::Bytes& out) const override;

  // ---- the same work without a document (the ContainerState forms call these) ----
  support::Result<void, SevoError> apply_diff(const RichtextStateDiff& diff);
  // Empty text delta when the diff is refused.
  TextDiff apply_diff_and_convert(const RichtextStateDiff& diff);
  TextDiff to_text_diff() const;

  // ---- queries ----
  std::optional<uint64_t> get_index_of_id(ID id) const;
  std::optional<uint64_t> get_text_index_of_id(ID id, bool use_event_index) const;
  uint64_t index_to_event_index(uint64_t index, richtext::PositionUnit unit);
  bool has_style_key_in_entity_range(std::string_view key, uint64_t start, uint64_t end);
  support::Result<richtext::RichtextState::RangeStyles, SevoError> get_entity_range_and_styles_at_range(
      uint64_t start, uint64_t end, richtext::PositionUnit unit);
  uint64_t len_event();
  std::string to_plain_string();
  uint64_t version_id() const { return version_id_; }
  bool is_built() const { return std::holds_alternative<richtext::RichtextState>(text_); }
  // The core, built on first use.
  richtext::RichtextState& core();

 private:
  support::Result<void, SevoError> check_diff(const RichtextStateDiff& diff) const;
  bool try_append_to_loader(const RichtextStateDiff& diff);
  bool should_rebuild(const RichtextStateDiff& diff);
  void rebuild(const RichtextStateDiff& diff);
  void apply_general(const RichtextStateDiff& diff);
  // Entity and Unicode position of the Start anchor of an op equal to `op`.
  std::optional<std::pair<uint64_t, uint64_t>> find_start(const richtext::StyleOpRef& op);
  template <class F>
  void for_each_chunk(F&& f) const;
  // Position of the element made by op `id`, counted in entity units or in
  // Unicode units.
  std::optional<uint64_t> index_of_id(ID id, bool entity) const;

  std::variant<richtext::RichtextStateLoader, richtext::RichtextState> text_;
  // Ids of the loader's elements sorted for look-up, made on first use.
  struct LoaderId {
    ID key;
    uint32_t len = 0;
    uint64_t entity = 0, unicode = 0;
  };
  mutable std::optional<std::vector<LoaderId>> loader_ids_;
  TextStyleConfig config_;
  uint64_t version_id_ = 0;
  ContainerIdx idx_;
};

}  // namespace sevo
