#include "morva/row_store/clock.h"

#include <string>

#include "morva/row_store/error.h"

namespace morva::row_store {

std::string RowStoreError::text() const {
  switch (kind_) {
    case Kind::Database: return "row-store database error: " + detail_;
    case Kind::InvalidSchema: return "invalid row-store schema: " + detail_;
    case Kind::InvalidIdentifier: return "invalid SQL identifier: " + detail_;
    case Kind::QueryRejected: return "SQL query rejected: " + detail_;
    case Kind::QueryLimitExceeded: return "SQL query limit exceeded: " + detail_;
    case Kind::Serialization: return "row-store serialization error: " + detail_;
    case Kind::ClockBeforeEpoch: return "row-store clock is before the Unix epoch";
    case Kind::QueryRegistryUnavailable: return "row-store query registry is unavailable";
    case Kind::NativeWriteDenied: return "native row write denied for read-only collaborator";
  }
  return {};
}

Result<int64_t> now_millis(const support::Clock& clock) {
  // support::Clock already reads whole milliseconds (truncated, so 1.9999999 s
  // is 1999) in a signed 64-bit value, which cannot exceed the range.
  const int64_t ms = clock.now_ms();
  if (ms < 0) return support::fail(RowStoreError(RowStoreError::Kind::ClockBeforeEpoch));
  return ms;
}

Result<uint64_t> i64_to_u64(int64_t value, std::string_view what) {
  if (value < 0) {
    return support::fail(RowStoreError(RowStoreError::Kind::InvalidSchema,
                                       std::string(what) + " contains a negative timestamp"));
  }
  return static_cast<uint64_t>(value);
}

}  // namespace morva::row_store
