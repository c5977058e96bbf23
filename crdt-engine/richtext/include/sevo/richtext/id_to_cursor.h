#pragma once
// Where each op the tracker applied left its effect in the rope: the leaves
// holding the elements an insert made, or the elements a delete removed.
// Per peer, fragments in ascending counter order, each covering at most 256
// ids (the placeholder's one fragment excepted) and holding at most
// kMaxSetEntries leaves, so that finding the leaf of an id is a binary search
// over fragments plus a short scan, and moving ids to another leaf edits one
// short vector in place.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "sevo/btree/btree.h"
#include "sevo/common/id.h"

namespace sevo::richtext {

inline constexpr uint32_t kMaxFragmentIds = 256;
// A fragment whose ids come to lie in more leaves than this is cut in two.
inline constexpr std::size_t kMaxSetEntries = 64;

// Consecutive inserted ids held by one rope leaf.
struct InsertEntry {
  btree::LeafHandle leaf;
  uint32_t len = 0;
  friend bool operator==(const InsertEntry&, const InsertEntry&) = default;
};
// The leaves of a fragment's inserted ids, in id order.
using InsertSet = std::vector<InsertEntry>;

// A move op: the place the element left (the id of its insert op or of the
// move that put it there) and the leaf of the anchor that is its new place.
struct MoveCursor {
  ID source;
  btree::LeafHandle anchor;
  friend bool operator==(const MoveCursor&, const MoveCursor&) = default;
};

// An insert fragment (its ids' leaves), a delete fragment (the ids of the
// elements deleted, one per delete id, possibly reversed for a backward
// deletion), or one move op.
using IdCursor = std::variant<InsertSet, IdSpan, MoveCursor>;

class IdToCursor {
 public:
  struct Fragment {
    Fragment(Counter c, IdCursor cur);
    Counter counter = 0;
    IdCursor cursor;
    uint64_t length = 0;  // ids covered, kept with every change of `cursor`
    uint64_t len() const { return length; }
  };

  // Appends the fragment of ops just applied, joining the last fragment when
  // typing continues it (same leaf, or adjacent deleted ids).
  void push(PeerID peer, Counter counter, IdCursor cursor);
  // Appends without the 256-id rule (the tracker's placeholder).
  void push_unsplit(PeerID peer, Counter counter, IdCursor cursor);
  // The leaf holding the element an insert op made (for a move op, its
  // anchor), if the op is known.
  std::optional<btree::LeafHandle> get_insert(ID id) const;
  // The elements with these (forward) ids now live in `leaf`.
  void update_insert(IdSpan span, btree::LeafHandle leaf);

  struct Item {
    enum class Kind : uint8_t { Insert, Delete, Move };
    Kind kind = Kind::Insert;
    IdSpan ids;               // insert: the inserted ids; delete: the deleted elements; move: the move op
    btree::LeafHandle leaf;   // insert: the leaf; move: the anchor's leaf
    ID source;                // move only
    bool is_insert() const { return kind == Kind::Insert; }
  };
  // The fragments' parts inside `span` (reversed spans are read forward).
  std::vector<Item> iter(IdSpan span) const;

  const std::vector<Fragment>* fragments(PeerID peer) const {
    auto it = map_.find(peer);
    return it == map_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<PeerID, std::vector<Fragment>> map_;
};

}  // namespace sevo::richtext
