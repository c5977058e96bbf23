#include "sevo/diff/text_diff.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace sevo::diff_impl {
namespace {

struct Edit {
  bool is_insert;
  size_t old_index;
  size_t new_index;
  size_t len;
};

class Recorder final : public DiffHandler {
 public:
  void insert(size_t old_index, size_t new_index, size_t len) override {
    edits.push_back({true, old_index, new_index, len});
  }
  void remove(size_t old_index, size_t len) override { edits.push_back({false, old_index, 0, len}); }
  std::vector<Edit> edits;
};

size_t common_prefix(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + 4 <= n && std::equal(a.begin() + i, a.begin() + i + 4, b.begin() + i)) i += 4;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t common_suffix(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  auto eq = [&](size_t k) { return a[a.size() - 1 - k] == b[b.size() - 1 - k]; };
  while (i + 4 <= n && eq(i) && eq(i + 1) && eq(i + 2) && eq(i + 3)) i += 4;
  while (i < n && eq(i)) ++i;
  return i;
}

enum Move : uint8_t { kInsert = 0, kDelete = 1, kMatch = 2 };

struct Node {
  uint16_t x;
  uint16_t y;
  uint32_t cost;
  Move last;
};

// A min-heap on cost whose tie-breaking is part of the result: popping sinks
// the last element to the bottom along the smaller child (the second on a
// tie) and then lifts it while strictly cheaper than its parent.
class NodeHeap {
 public:
  bool empty() const { return v_.empty(); }
  size_t size() const { return v_.size(); }
  void push(Node n) {
    v_.push_back(n);
    sift_up(v_.size() - 1);
  }
  Node pop() {
    Node top = v_.front();
    Node last = v_.back();
    v_.pop_back();
    if (!v_.empty()) {
      v_[0] = last;
      size_t hole = 0;
      const size_t end = v_.size();
      size_t child = 1;
      while (child + 1 < end) {
        if (v_[child + 1].cost <= v_[child].cost) ++child;
        v_[hole] = v_[child];
        hole = child;
        child = 2 * hole + 1;
      }
      if (child == end - 1) {
        v_[hole] = v_[child];
        hole = child;
      }
      v_[hole] = last;
      sift_up(hole);
    }
    return top;
  }

 private:
  void sift_up(size_t pos) {
    Node n = v_[pos];
    while (pos > 0) {
      size_t parent = (pos - 1) / 2;
      if (n.cost >= v_[parent].cost) break;
      v_[pos] = v_[parent];
      pos = parent;
    }
    v_[pos] = n;
  }
  std::vector<Node> v_;
};

class Differ {
 public:
  Differ(DiffHandler& h, const DiffOptions& o, std::span<const uint32_t> old_seq, std::span<const uint32_t> new_seq)
      : h_(h), o_(o), old_(old_seq), new_(new_seq) {
    const size_t total = old_seq.size() + new_seq.size();
    d_max_ = static_cast<int64_t>(total - total / 2);
    vf_.assign(static_cast<size_t>(2 * (d_max_ + 1) + 1), 0);
    vb_.assign(vf_.size(), 0);
    if (o_.timeout_ms) start_ms_ = static_cast<double>(o_.clock->now_ms());
  }

  bool conquer(size_t a0, size_t a1, size_t b0, size_t b1) {
    const size_t pre = common_prefix(old_.subspan(a0, a1 - a0), new_.subspan(b0, b1 - b0));
    a0 += pre;
    b0 += pre;
    const size_t suf = common_suffix(old_.subspan(a0, a1 - a0), new_.subspan(b0, b1 - b0));
    a1 -= suf;
    b1 -= suf;
    if (a0 == a1 && b0 == b1) return true;
    if (o_.use_refined_search && std::max<size_t>(b1 - b0, 1) * std::max<size_t>(a1 - a0, 1) <= 0x3fff &&
        a1 - a0 <= 0xfffe && b1 - b0 <= 0xfffe) {
      if (a0 == a1) return h_.insert(a0, b0, b1 - b0), true;
      if (b0 == b1) return h_.remove(a0, a1 - a0), true;
      if (best_first(a0, a1, b0, b1)) return true;
    }
    if (b0 == b1) return h_.remove(a0, a1 - a0), true;
    if (a0 == a1) return h_.insert(a0, b0, b1 - b0), true;
    std::optional<std::pair<size_t, size_t>> mid;
    if (!middle_snake(a0, a1, b0, b1, mid)) return false;
    if (mid) return conquer(a0, mid->first, b0, mid->second) && conquer(mid->first, a1, mid->second, b1);
    h_.remove(a0, a1 - a0);
    h_.insert(a0, b0, b1 - b0);
    return true;
  }

 private:
  bool timed_out() const {
    return o_.timeout_ms && static_cast<double>(o_.clock->now_ms()) - start_ms_ > *o_.timeout_ms;
  }
  int64_t& vf(int64_t k) { return vf_[static_cast<size_t>(k + d_max_ + 1)]; }
  int64_t& vb(int64_t k) { return vb_[static_cast<size_t>(k + d_max_ + 1)]; }

  // False on timeout; `mid` stays empty when no point is found.
  bool middle_snake(size_t a0, size_t a1, size_t b0, size_t b1, std::optional<std::pair<size_t, size_t>>& mid) {
    const int64_t n = static_cast<int64_t>(a1 - a0);
    const int64_t m = static_cast<int64_t>(b1 - b0);
    const int64_t delta = n - m;
    const bool odd = (delta & 1) != 0;
    const int64_t dm = (n + m) - (n + m) / 2;
    vf(1) = 0;
    vb(1) = 0;
    for (int64_t d = 0; d <= dm; ++d) {
      for (int64_t k = d; k >= -d; k -= 2) {
        int64_t x = (k == -d || (k != d && vf(k - 1) < vf(k + 1))) ? vf(k + 1) : vf(k - 1) + 1;
        int64_t y = x - k;
        const int64_t x0 = x, y0 = y;
        if (x < n && y < m && y >= 0) {
          x += static_cast<int64_t>(common_prefix(old_.subspan(a0 + static_cast<size_t>(x), static_cast<size_t>(n - x)),
                                                  new_.subspan(b0 + static_cast<size_t>(y), static_cast<size_t>(m - y))));
        }
        vf(k) = x;
        if (odd && std::llabs(k - delta) <= d - 1 && vf(k) + vb(delta - k) >= n) {
          mid.emplace(a0 + static_cast<size_t>(x0), b0 + static_cast<size_t>(y0));
          return true;
        }
        if (timed_out()) return false;
      }
      for (int64_t k = d; k >= -d; k -= 2) {
        int64_t x = (k == -d || (k != d && vb(k - 1) < vb(k + 1))) ? vb(k + 1) : vb(k - 1) + 1;
        int64_t y = x - k;
        if (x < n && y < m && y >= 0) {
          x += static_cast<int64_t>(common_suffix(old_.subspan(a0, static_cast<size_t>(n - x)),
                                                  new_.subspan(b0, static_cast<size_t>(m - y))));
          y = x - k;
        }
        vb(k) = x;
        if (!odd && std::llabs(k - delta) <= d && vb(k) + vf(delta - k) >= n) {
          mid.emplace(a1 - static_cast<size_t>(x), b1 - static_cast<size_t>(y));
          return true;
        }
        if (timed_out()) return false;
      }
    }
    return true;
  }

  // False when the search gives up.
  bool best_first(size_t a0, size_t a1, size_t b0, size_t b1) {
    const uint16_t n = static_cast<uint16_t>(a1 - a0);
    const uint16_t m = static_cast<uint16_t>(b1 - b0);
    auto key = [](uint16_t x, uint16_t y) { return (static_cast<uint32_t>(x) << 16) | y; };
    NodeHeap heap;
    std::unordered_map<uint32_t, Move> visited;
    heap.push({0, 0, 0, kMatch});
    bool complete = false;
    while (!heap.empty()) {
      Node nd = heap.pop();
      if (!visited.emplace(key(nd.x, nd.y), nd.last).second) continue;
      if (nd.x == n && nd.y == m) {
        complete = true;
        break;
      }
      if (visited.size() + heap.size() > 10000) return false;
      if (nd.x < n && visited.count(key(nd.x + 1, nd.y)) == 0) {
        heap.push({static_cast<uint16_t>(nd.x + 1), nd.y, nd.cost + 1 + (nd.last != kDelete ? 8u : 0u), kDelete});
      }
      if (nd.y >= m) continue;
      if (visited.count(key(nd.x, nd.y + 1)) == 0) {
        heap.push({nd.x, static_cast<uint16_t>(nd.y + 1), nd.cost + (nd.last == kInsert ? 1u : 9u), kInsert});
      }
      if (nd.x < n && old_[a0 + nd.x] == new_[b0 + nd.y] && visited.count(key(nd.x + 1, nd.y + 1)) == 0) {
        heap.push({static_cast<uint16_t>(nd.x + 1), static_cast<uint16_t>(nd.y + 1),
                   nd.cost + (nd.last == kMatch ? 0u : 1u), kMatch});
      }
    }
    if (!complete) return false;
    std::vector<std::pair<Move, size_t>> runs;
    uint16_t x = n, y = m;
    while (x != 0 || y != 0) {
      const Move mv = visited.at(key(x, y));
      if (!runs.empty() && runs.back().first == mv) ++runs.back().second;
      else runs.emplace_back(mv, 1);
      if (mv != kDelete) --y;
      if (mv != kInsert) --x;
    }
    size_t i = 0, j = 0;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      const auto [mv, r] = *it;
      if (mv == kInsert) {
        h_.insert(a0 + i, b0 + j, r);
        j += r;
      } else if (mv == kDelete) {
        h_.remove(a0 + i, r);
        i += r;
      } else {
        i += r;
        j += r;
      }
    }
    return true;
  }

  DiffHandler& h_;
  const DiffOptions& o_;
  std::span<const uint32_t> old_;
  std::span<const uint32_t> new_;
  int64_t d_max_ = 0;
  std::vector<int64_t> vf_;
  std::vector<int64_t> vb_;
  double start_ms_ = 0;
};

}  // namespace

support::Result<std::monostate, UpdateTimeoutError> diff(DiffHandler& handler, const DiffOptions& options,
                                                         std::span<const uint32_t> old_seq,
                                                         std::span<const uint32_t> new_seq) {
  Recorder recorder;
  Differ differ(recorder, options, old_seq, new_seq);
  if (!differ.conquer(0, old_seq.size(), 0, new_seq.size())) return support::fail(UpdateTimeoutError{});
  for (const Edit& e : recorder.edits) {
    if (e.is_insert) handler.insert(e.old_index, e.new_index, e.len);
    else handler.remove(e.old_index, e.len);
  }
  return std::monostate{};
}

}  // namespace sevo::diff_impl
