#include "sevo/common/internal_string.h"

#include <cstring>
#include <new>
#include <unordered_set>

#include "sevo/common/fx_hash.h"
#include "support/fatal.h"
#include "support/poison_mutex.h"

namespace sevo {
namespace {

struct RecordHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return FxStringHash{}(s); }
  size_t operator()(const InternedRecord* r) const {
    return (*this)(std::string_view(r->data, r->len));
  }
};
struct RecordEq {
  using is_transparent = void;
  static std::string_view text(std::string_view s) { return s; }
  static std::string_view text(const InternedRecord* r) { return {r->data, r->len}; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return text(a) == text(b);
  }
};

constexpr size_t kFirstSweepThreshold = 65536;

struct InterningTable {
  support::PoisonMutex mutex;
  std::unordered_set<InternedRecord*, RecordHash, RecordEq> set;  // guarded by mutex
  size_t sweep_threshold = kFirstSweepThreshold;                  // guarded by mutex
};

// Lives for the whole process and is never freed: handles may be dropped by
// static destructors after main returns.
InterningTable& table() {
  static InterningTable* t = new InterningTable;
  return *t;
}

InternedRecord* new_record(std::string_view bytes) {
  auto* r = new (std::align_val_t{16}) InternedRecord;
  r->len = bytes.size();
  r->data = new char[bytes.size()];
  std::memcpy(r->data, bytes.data(), bytes.size());
  return r;
}

void unref(InternedRecord* r) {
  if (r->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete[] r->data;
    r->~InternedRecord();
    ::operator delete (r, std::align_val_t{16});
  }
}

// Entries plus the free slots before the set grows again.
size_t capacity_of(const std::unordered_set<InternedRecord*, RecordHash, RecordEq>& set) {
  return static_cast<size_t>(static_cast<double>(set.bucket_count()) * set.max_load_factor());
}

// Drops records that only the table still holds. Runs under the table lock.
void sweep(InterningTable& t) {
  size_t removed = 0;
  for (auto it = t.set.begin(); it != t.set.end();) {
    if ((*it)->strong.load(std::memory_order_acquire) <= 1) {
      InternedRecord* r = *it;
      it = t.set.erase(it);
      unref(r);
      ++removed;
    } else {
      ++it;
    }
  }
  if (removed > t.set.size() / 2) t.set.rehash(0);
  t.sweep_threshold *= 2;
}

}  // namespace

InternedRecord* get_or_init_internalized_string(std::string_view bytes) {
  InterningTable& t = table();
  auto guard = t.mutex.lock_or_die("the interning table's lock is poisoned");
  if (auto it = t.set.find(bytes); it != t.set.end()) {
    (*it)->strong.fetch_add(1, std::memory_order_relaxed);
    return *it;
  }
  InternedRecord* r = new_record(bytes);
  r->strong.fetch_add(1, std::memory_order_relaxed);  // the caller's reference
  t.set.insert(r);
  if (capacity_of(t.set) >= t.sweep_threshold) sweep(t);
  return r;
}

InterningStats interning_stats() {
  InterningTable& t = table();
  auto guard = t.mutex.lock_or_die("the interning table's lock is poisoned");
  return {t.set.size(), capacity_of(t.set), t.sweep_threshold};
}

InternalString::InternalString(std::string_view text) {
  std::memset(word_, 0, sizeof word_);
  if (text.size() <= kMaxInline) {
    word_[0] = static_cast<unsigned char>(text.size() << 4 | 1);
    if (!text.empty()) std::memcpy(word_ + 1, text.data(), text.size());
  } else {
    InternedRecord* r = get_or_init_internalized_string(text);
    std::memcpy(word_, &r, sizeof r);
  }
}

InternedRecord* InternalString::record() const {
  if (is_inline()) return nullptr;
  InternedRecord* r;
  std::memcpy(&r, word_, sizeof r);
  return r;
}

const InternedRecord* InternalString::record_for_testing() const { return record(); }

InternalString::InternalString(const InternalString& other) {
  std::memcpy(word_, other.word_, sizeof word_);
  if (InternedRecord* r = record()) r->strong.fetch_add(1, std::memory_order_relaxed);
}

InternalString::InternalString(InternalString&& other) noexcept {
  std::memcpy(word_, other.word_, sizeof word_);
  std::memset(other.word_, 0, sizeof other.word_);
  other.word_[0] = 1;  // the empty inline text
}

InternalString& InternalString::operator=(const InternalString& other) {
  if (this != &other) {
    InternalString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

InternalString& InternalString::operator=(InternalString&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(word_, other.word_, sizeof word_);
    std::memset(other.word_, 0, sizeof other.word_);
    other.word_[0] = 1;
  }
  return *this;
}

InternalString::~InternalString() { release(); }

void InternalString::release() {
  InternedRecord* r = record();
  if (!r) return;
  // Count 2 means this handle and the table: take the record out of the
  // table so the text does not outlive its last user. The count is read
  // without the lock; a racing clone can leave a live record outside the
  // table, which is harmless because records are never compared by identity.
  if (r->strong.load(std::memory_order_acquire) == 2) {
    InterningTable& t = table();
    auto guard = t.mutex.lock_or_die("the interning table's lock is poisoned");
    auto it = t.set.find(r);
    if (it != t.set.end()) {
      InternedRecord* held = *it;
      t.set.erase(it);
      unref(held);
    }
  }
  unref(r);
}

std::string_view InternalString::as_str() const {
  if (InternedRecord* r = record()) return {r->data, r->len};
  size_t len = word_[0] >> 4;
  if (len > kMaxInline) support::fatal("InternalString: inline length above 7");
  return {reinterpret_cast<const char*>(word_ + 1), len};
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (u >= 0x10) out += kHex[u >> 4];
          out += kHex[u & 15];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string InternalString::debug() const {
  return "InternalString(" + debug_quote(as_str()) + ")";
}

std::ostream& operator<<(std::ostream& os, const InternalString& s) { return os << s.as_str(); }

}  // namespace sevo

size_t std::hash<sevo::InternalString>::operator()(const sevo::InternalString& s) const {
  return sevo::FxStringHash{}(s.as_str());
}
