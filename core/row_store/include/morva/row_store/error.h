#pragma once
// The row store's own error: its categories and text forms. The row store
// module proper adds its operations on top; the clock and the stored-time
// conversion below already report through it.
#include <cstdint>
#include <string>

#include "support/result.h"

namespace morva::row_store {

class RowStoreError {
 public:
  enum class Kind : uint8_t {
    Database,                  // "row-store database error: <cause>"
    InvalidSchema,             // "invalid row-store schema: <message>"
    InvalidIdentifier,         // "invalid SQL identifier: <message>"
    QueryRejected,             // "SQL query rejected: <message>"
    QueryLimitExceeded,        // "SQL query limit exceeded: <message>"
    Serialization,             // "row-store serialization error: <cause>"
    ClockBeforeEpoch,          // "row-store clock is before the Unix epoch"
    QueryRegistryUnavailable,  // "row-store query registry is unavailable"
    NativeWriteDenied,         // "native row write denied for read-only collaborator"
  };

  RowStoreError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string text() const;

  friend bool operator==(const RowStoreError&, const RowStoreError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

template <class T>
using Result = support::Result<T, RowStoreError>;

}  // namespace morva::row_store
