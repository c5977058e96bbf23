#include "sevo/versions/frontiers.h"

#include <algorithm>
#include <queue>
#include <tuple>
#include <unordered_set>

#include "sevo/versions/dag.h"
#include "sevo/versions/version_vector.h"
#include "support/varint.h"

namespace sevo {

Frontiers Frontiers::from_ids(std::span<const ID> ids) {
  Frontiers f;
  for (ID id : ids) f.push(id);
  return f;
}

size_t Frontiers::size() const {
  switch (form_) {
    case Form::kEmpty:
      return 0;
    case Form::kOne:
      return 1;
    case Form::kMany:
      return many_->size();
  }
  return 0;
}

std::optional<ID> Frontiers::as_single() const {
  if (form_ == Form::kOne) return one_;
  return std::nullopt;
}

std::vector<ID> Frontiers::to_vec() const {
  std::vector<ID> out;
  out.reserve(size());
  for_each([&](ID id) { out.push_back(id); });
  return out;
}

std::vector<ID> Frontiers::to_sorted_vec() const {
  std::vector<ID> out = to_vec();
  std::sort(out.begin(), out.end());
  return out;
}

bool Frontiers::contains(ID id) const {
  if (form_ == Form::kOne) return one_ == id;
  if (form_ == Form::kMany) {
    auto it = many_->find(id.peer);
    return it != many_->end() && it->second == id.counter;
  }
  return false;
}

Frontiers::Map& Frontiers::make_mut() {
  if (many_.use_count() > 1) many_ = std::make_shared<const Map>(*many_);
  return const_cast<Map&>(*many_);
}

void Frontiers::normalise() {
  if (form_ != Form::kMany) return;
  if (many_->size() == 1) {
    auto [p, c] = *many_->begin();
    one_ = ID{p, c};
    form_ = Form::kOne;
    many_.reset();
  } else if (many_->empty()) {
    form_ = Form::kEmpty;
    many_.reset();
  }
}

void Frontiers::push(ID id) {
  switch (form_) {
    case Form::kEmpty:
      form_ = Form::kOne;
      one_ = id;
      return;
    case Form::kOne:
      if (one_.peer == id.peer) {
        if (id.counter > one_.counter) one_ = id;
        return;
      }
      many_ = std::make_shared<const Map>(Map{{one_.peer, one_.counter}, {id.peer, id.counter}});
      form_ = Form::kMany;
      return;
    case Form::kMany: {
      auto it = many_->find(id.peer);
      if (it != many_->end() && it->second >= id.counter) return;
      make_mut()[id.peer] = id.counter;
      return;
    }
  }
}

void Frontiers::remove(ID id) {
  if (form_ == Form::kOne) {
    if (one_ == id) form_ = Form::kEmpty;
    return;
  }
  if (form_ == Form::kMany) {
    auto it = many_->find(id.peer);
    if (it == many_->end() || it->second != id.counter) return;
    make_mut().erase(id.peer);
    normalise();
  }
}

void Frontiers::merge_with_greater(const Frontiers& other) {
  if (empty()) {
    *this = other;
    return;
  }
  other.for_each([&](ID id) { push(id); });
}

void Frontiers::update_frontiers_on_new_change(ID last, const Frontiers& deps) {
  if (size() <= 8 && *this == deps) {
    *this = Frontiers(last);
    return;
  }
  deps.for_each([&](ID d) { remove(d); });
  push(last);
}

void Frontiers::keep_one() {
  if (form_ != Form::kMany) return;
  auto [p, c] = *many_->begin();
  *this = Frontiers(ID{p, c});
}

bool operator==(const Frontiers& a, const Frontiers& b) {
  if (a.form_ != b.form_) return false;
  switch (a.form_) {
    case Frontiers::Form::kEmpty:
      return true;
    case Frontiers::Form::kOne:
      return a.one_ == b.one_;
    case Frontiers::Form::kMany:
      return a.many_ == b.many_ || *a.many_ == *b.many_;
  }
  return false;
}

support::Bytes Frontiers::encode() const {
  std::vector<std::pair<PeerID, Counter>> sorted;
  sorted.reserve(size());
  for_each([&](ID id) { sorted.emplace_back(id.peer, id.counter); });
  std::sort(sorted.begin(), sorted.end());
  support::Bytes out;
  encode_version_entries(out, sorted);
  return out;
}

support::Result<Frontiers, SevoError> Frontiers::decode(support::ByteView bytes) {
  auto err = [] { return SevoError::decode_error("Decode Frontiers error"); };
  support::ByteReader r(bytes);
  auto count = r.uleb();
  if (!count) return support::fail(err());
  std::vector<ID> ids;
  if (*count <= r.remaining()) support::bounded_reserve(ids, *count);
  for (uint64_t i = 0; i < *count; ++i) {
    auto peer = r.uleb();
    if (!peer) return support::fail(err());
    auto zz = r.uleb();
    if (!zz || *zz > 0xFFFFFFFFULL) return support::fail(err());
    uint32_t z = static_cast<uint32_t>(*zz);
    ids.push_back(ID{*peer, static_cast<Counter>((z >> 1) ^ (0U - (z & 1U)))});
  }
  return from_ids(ids);
}

namespace {

struct Candidate {
  PeerID peer;
  Lamport lamport;
  Counter counter;
};

// Whether `from` reaches `target` through dependencies: a backward walk over
// nodes in Lamport order that stops once it falls below the target.
bool reaches(const Dag& dag, ID from, const Candidate& target) {
  auto key = [](const DagNodeRef& n) {
    return std::make_pair(n->lamport + static_cast<Lamport>(n->len) - 1, n->peer);
  };
  auto less = [&](const DagNodeRef& a, const DagNodeRef& b) { return key(a) < key(b); };
  std::priority_queue<DagNodeRef, std::vector<DagNodeRef>, decltype(less)> heap(less);
  std::unordered_set<ID> visited;
  DagNodeRef start = dag.get(from);
  if (!start) return false;
  heap.push(start);
  while (!heap.empty()) {
    DagNodeRef n = heap.top();
    heap.pop();
    if (n->peer == target.peer && n->contains_counter(target.counter)) return true;
    if (key(n).first < target.lamport) return false;
    bool missing = false;
    n->deps.for_each([&](ID d) {
      DagNodeRef dn = dag.get(d);
      if (!dn) {
        missing = true;
        return;
      }
      if (visited.insert(ID{dn->peer, dn->cnt}).second) heap.push(dn);
    });
    (void)missing;  // a dependency outside the graph cannot lead to the target
  }
  return false;
}

}  // namespace

support::Result<Frontiers, ID> shrink_frontiers(const Frontiers& frontiers, const Dag& dag) {
  if (frontiers.size() < 2) return frontiers;
  std::vector<Candidate> cands;
  cands.reserve(std::max<size_t>(4, frontiers.size()));
  std::optional<ID> missing;
  frontiers.for_each([&](ID id) {
    if (missing) return;
    auto lp = dag.lamport_of(id);
    if (!lp) {
      missing = id;
      return;
    }
    cands.push_back(Candidate{id.peer, *lp, id.counter});
  });
  if (missing) return support::fail(*missing);
  std::stable_sort(cands.begin(), cands.end(),
                   [](const Candidate& a, const Candidate& b) { return a.lamport < b.lamport; });
  std::vector<ID> retained;
  for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
    bool reached = false;
    for (ID k : retained) {
      if (reaches(dag, k, *it)) {
        reached = true;
        break;
      }
    }
    if (!reached) retained.push_back(ID{it->peer, it->counter});
  }
  return Frontiers::from_ids(retained);
}

bool are_frontiers_eq(std::span<const ID> a, std::span<const ID> b) {
  if (a.size() != b.size()) return false;
  std::vector<ID> x(a.begin(), a.end()), y(b.begin(), b.end());
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

}  // namespace sevo
