#pragma once
// The edits that turn one token sequence into another (characters or line
// numbers of a text), as few long runs of inserts and deletes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "support/clock.h"
#include "support/result.h"

namespace sevo::diff_impl {

// Receives the edits. Indices are positions in the complete old and new
// sequences as given, not shifted by earlier calls; calls come in
// non-decreasing order of old index.
class DiffHandler {
 public:
  virtual ~DiffHandler() = default;
  // new[new_index, new_index + len) goes in before old[old_index].
  virtual void insert(size_t old_index, size_t new_index, size_t len) = 0;
  // old[old_index, old_index + len) goes away.
  virtual void remove(size_t old_index, size_t len) = 0;
};

struct UpdateTimeoutError {
  static constexpr std::string_view kText = "Timeout";
};

struct DiffOptions {
  std::optional<double> timeout_ms;
  bool use_refined_search = true;
  const support::Clock* clock = &support::SystemClock::instance();
};

// On a timeout the handler receives no call at all: the edits are collected
// first and handed over only once the whole diff is known, so a text being
// updated is either fully updated or left as it was.
support::Result<std::monostate, UpdateTimeoutError> diff(DiffHandler& handler, const DiffOptions& options,
                                                         std::span<const uint32_t> old_seq,
                                                         std::span<const uint32_t> new_seq);

}  // namespace sevo::diff_impl
