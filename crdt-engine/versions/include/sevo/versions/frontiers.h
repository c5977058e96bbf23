#pragma once
// Frontiers: a version named by its latest ops, the ids no other op of the
// version depends on. Three forms keep the common cases cheap: empty (before
// any op), one id (a linear history, no allocation) and many (a shared
// copy-on-write map from peer to counter holding at least two peers). At most
// one id per peer is kept; adding an id of a peer already present keeps the
// greater counter. The ids need not be causally independent; only
// shrink_frontiers establishes that.
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "sevo/versions/common_types.h"
#include "sevo/versions/peer_hash.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

class Dag;

class Frontiers {
 public:
  using Map = std::unordered_map<PeerID, Counter, PeerHash>;

  Frontiers() = default;
  explicit Frontiers(ID id) : form_(Form::kOne), one_(id) {}
  // Ids of one peer keep the greatest counter; the form follows the number
  // of distinct peers.
  static Frontiers from_ids(std::span<const ID> ids);
  Frontiers(std::initializer_list<ID> ids) : Frontiers(from_ids(std::span<const ID>(ids.begin(), ids.size()))) {}

  bool empty() const { return form_ == Form::kEmpty; }
  size_t size() const;
  // The id of the one form, none otherwise.
  std::optional<ID> as_single() const;
  bool is_single() const { return form_ == Form::kOne; }

  // Calls f(ID) for each id: the one id, or the map's entries in map order.
  template <class F>
  void for_each(F&& f) const {
    if (form_ == Form::kOne) {
      f(one_);
    } else if (form_ == Form::kMany) {
      for (const auto& [p, c] : *many_) f(ID{p, c});
    }
  }
  std::vector<ID> to_vec() const;
  // The ids sorted by (peer, counter).
  std::vector<ID> to_sorted_vec() const;

  bool contains(ID id) const;
  void push(ID id);
  // Removes the id only when peer and counter both match.
  void remove(ID id);
  void merge_with_greater(const Frontiers& other);
  // Called when a change whose last op is `last` and whose dependencies are
  // `deps` is appended.
  void update_frontiers_on_new_change(ID last, const Frontiers& deps);
  void keep_one();

  friend bool operator==(const Frontiers& a, const Frontiers& b);

  // Ids sorted ascending by peer, then counter; empty is the byte 0x00.
  support::Bytes encode() const;
  // Fails with DecodeError "Decode Frontiers error".
  static support::Result<Frontiers, SevoError> decode(support::ByteView bytes);

 private:
  enum class Form { kEmpty, kOne, kMany };
  void normalise();
  Map& make_mut();

  Form form_ = Form::kEmpty;
  ID one_{};
  std::shared_ptr<const Map> many_;
};

// Reduces the ids to those that no other id of the input reaches through
// dependencies. An id whose Lamport number the graph does not know is
// returned as the error.
support::Result<Frontiers, ID> shrink_frontiers(const Frontiers& frontiers, const Dag& dag);

// Whether both lists hold the same ids as sets.
bool are_frontiers_eq(std::span<const ID> a, std::span<const ID> b);

}  // namespace sevo
