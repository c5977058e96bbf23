#pragma once
// FractionalIndex: the position key of a child among its siblings in a
// movable tree. Children order by comparing keys as byte strings; a new key
// is generated strictly between its neighbours, so concurrent inserts never
// renumber existing children. Generation is deterministic: the same
// neighbours always give the same key.
#include <compare>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace sevo {

class FractionalIndex {
 public:
  // The default key, the single byte 0x80, shared process-wide.
  FractionalIndex();
  // Wraps stored bytes exactly as given (no terminator is added).
  static FractionalIndex from_bytes(support::Bytes bytes);

  // Neither bound: the default; one bound: a key beyond it; both: a key
  // between them. None when no key fits (lower not below upper, or a bound
  // that no generated key can follow).
  static std::optional<FractionalIndex> make(const std::optional<FractionalIndex>& lower,
                                             const std::optional<FractionalIndex>& upper);
  // A key below (above) this one. None only for keys that generation never
  // makes: empty, or all 0x00 (all 0xFF) bytes.
  std::optional<FractionalIndex> new_before() const;
  std::optional<FractionalIndex> new_after() const;
  // A key strictly between this key and `upper`; none when there is none.
  std::optional<FractionalIndex> new_between(const FractionalIndex& upper) const;
  // n keys in ascending order between the bounds, spread so that key length
  // grows with log(n). Empty for n = 0; none when lower >= upper.
  static std::optional<std::vector<FractionalIndex>> generate_n_evenly(
      const std::optional<FractionalIndex>& lower, const std::optional<FractionalIndex>& upper,
      size_t n);

  const support::Bytes& bytes() const { return *bytes_; }
  // Upper-case hex, two digits per byte: "7F80".
  std::string to_string() const;

  friend bool operator==(const FractionalIndex& a, const FractionalIndex& b) {
    return a.bytes() == b.bytes();
  }
  friend std::strong_ordering operator<=>(const FractionalIndex& a, const FractionalIndex& b) {
    return a.bytes() <=> b.bytes();
  }

 private:
  explicit FractionalIndex(std::shared_ptr<const support::Bytes> bytes)
      : bytes_(std::move(bytes)) {}
  std::shared_ptr<const support::Bytes> bytes_;
};

// Every byte as two upper-case hex digits; "" for no bytes.
std::string bytes_to_hex(support::ByteView bytes);

}  // namespace sevo
