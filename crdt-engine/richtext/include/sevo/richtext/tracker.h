#pragma once
// The sequence tracker: replays the insert and delete ops of one text or
// list container in causal order into a rope that keeps every element ever
// inserted, places concurrent inserts by the Fugue rule, and answers the
// diff between two versions by toggling element visibility.
//
// Positions and lengths count rope elements (Unicode scalars and style
// anchors for text). The caller checks the tracker out to an op's causal
// predecessors before applying it. Ops that do not fit the rope (a position
// past the visible elements) are applied as far as they fit; nothing a peer
// sends stops the program.
#include <cstdint>
#include <optional>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/richtext/fugue_span.h"
#include "sevo/richtext/id_to_cursor.h"
#include "sevo/versions/version_vector.h"

namespace sevo::richtext {

// The placeholder for content that existed before tracking began.
inline constexpr PeerID kPlaceholderPeer = UINT64_MAX;
inline constexpr uint32_t kPlaceholderLen = (1u << 30) - 1;

using CrdtRopeTree = btree::BTree<RopeTraits>;

// One change for one rope leaf during a checkout.
struct StatusUpdate {
  enum class Future : uint8_t { Keep, SetTrue, SetFalse };
  btree::LeafHandle leaf;
  IdSpan ids;
  int16_t delete_change = 0;
  Future future = Future::Keep;
};

// One item of the diff between two versions, in elements of the source.
struct CrdtRopeDelta {
  enum class Kind : uint8_t { Retain, Insert, Delete };
  Kind kind = Kind::Retain;
  uint64_t len = 0;                 // Retain, Delete
  RichtextChunk chunk;              // Insert
  ID id;                            // Insert: the op id of its first element
  std::optional<Lamport> lamport;   // Insert; none for placeholder content
};

class Tracker {
 public:
  // A rope holding only the placeholder run.
  Tracker();

  // An insert op of content.len() elements at active position pos.
  void insert(IdFull id, uint64_t pos, RichtextChunk content);
  // A delete op of len elements at active position pos of the leftmost one;
  // `reverse` for a backward deletion (its op counters run right to left).
  void delete_op(ID op_id, ID target_start, uint64_t pos, uint64_t len, bool reverse);

  // A move op of a movable list: the element at active position `from`,
  // whose current place has id `source` (its insert or its last move), goes
  // to active position `to` of the sequence without it. Its new place is an
  // anchor run carrying the op's id.
  void move_op(IdFull op, ID source, uint64_t from, uint64_t to);

  // Makes the rope describe version `vv` (with_diff: in the diff marks only).
  void checkout(const VersionVector& vv, bool with_diff = false);
  // The change from version `from` to version `to`.
  std::vector<CrdtRopeDelta> diff(const VersionVector& from, const VersionVector& to);

  // The position of an element and whether it is visible. Logarithmic for
  // op ids the tracker applied.
  struct PosOfId {
    uint64_t pos = 0;
    bool active = false;
    friend bool operator==(const PosOfId&, const PosOfId&) = default;
  };
  std::optional<PosOfId> pos_of_id(ID id) const;

  const VersionVector& applied_vv() const { return applied_vv_; }
  const VersionVector& current_vv() const { return current_vv_; }
  const CrdtRopeTree& rope() const { return rope_; }
  const IdToCursor& id_to_cursor() const { return index_; }
  // Active elements in rope order (tests): each with its element id.
  std::vector<ID> active_ids() const;
  std::string check_invariants() const { return rope_.check_invariants(); }

  // The status changes that make the ops of `span` take effect, and those
  // that undo them.
  std::vector<StatusUpdate> forward_span(IdSpan span) const { return status_updates(span, true); }
  std::vector<StatusUpdate> retreat_span(IdSpan span) const { return status_updates(span, false); }

 private:
  struct Moved {
    std::vector<btree::LeafHandle> leaves;
  };
  // Fugue placement; returns the leaf that holds the new span.
  btree::LeafHandle rope_insert(uint64_t pos, FugueSpan span, Moved& moved);
  void rope_delete(ID target, uint64_t pos, uint64_t len, bool reverse, std::vector<IdSpan>& deleted, Moved& moved);
  void delete_forward(ID& target, uint64_t pos, uint64_t len, bool record_reversed, std::vector<IdSpan>& deleted,
                      Moved& moved);
  void apply_updates(std::vector<StatusUpdate> updates, bool with_diff);
  void update_moved_leaves(const std::vector<btree::LeafHandle>& leaves);
  std::vector<StatusUpdate> status_updates(IdSpan span, bool forward) const;
  std::optional<btree::QueryResult> query_active(uint64_t pos, bool prefer_left) const;
  // -1, 0, 1: a before, same as, after b (an absent leaf is the end).
  int compare_pos(std::optional<btree::LeafHandle> a, std::optional<btree::LeafHandle> b) const;

  CrdtRopeTree rope_;
  VersionVector applied_vv_;
  VersionVector current_vv_;
  IdToCursor index_;
  bool diff_marks_ = false;
};

}  // namespace sevo::richtext
