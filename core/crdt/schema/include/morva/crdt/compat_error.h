#pragma once
// The error of the body compatibility layer (the bridge between the CRDT page
// body and the editor) and of the schema operations that serve it. The
// display texts are part of what the editor shows and matches on; keep them
// byte for byte.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "morva/crdt/sevo_body.h"
#include "support/result.h"

namespace morva::crdt::sevo_textkit_compat {

class SevoTextKitCompatError {
 public:
  enum class Kind : uint8_t {
    kBody,                            // a block tree error, shown unchanged
    kUnknownBlockHandle,              // handle
    kNotEditableBlockHandle,          // handle
    kStaleStateVector,
    kStaleRevision,
    kIncompleteExpectation,
    kInvalidProjectionBounds,
    kInvalidRichEdit,                 // fixed reason
    kUnsupportedRichEdit,             // fixed reason
    kMalformedPersistedMarks,         // the JSON reader's error text
    kInvalidStructuralHistoryToken,
    kStructuralHistoryTokenConsumed,
    kStructuralHistoryMismatch,
    kMessage,                         // free text
    kSchemaContentMismatch,           // node kind
  };

  static SevoTextKitCompatError body(sevo_body::SevoBodyError e) { return {Kind::kBody, std::move(e.message)}; }
  static SevoTextKitCompatError unknown_block_handle(std::string_view h) { return {Kind::kUnknownBlockHandle, h}; }
  static SevoTextKitCompatError not_editable_block_handle(std::string_view h) {
    return {Kind::kNotEditableBlockHandle, h};
  }
  static SevoTextKitCompatError stale_state_vector() { return {Kind::kStaleStateVector, {}}; }
  static SevoTextKitCompatError stale_revision() { return {Kind::kStaleRevision, {}}; }
  static SevoTextKitCompatError incomplete_expectation() { return {Kind::kIncompleteExpectation, {}}; }
  static SevoTextKitCompatError invalid_projection_bounds() { return {Kind::kInvalidProjectionBounds, {}}; }
  static SevoTextKitCompatError invalid_rich_edit(std::string_view reason) { return {Kind::kInvalidRichEdit, reason}; }
  static SevoTextKitCompatError unsupported_rich_edit(std::string_view reason) {
    return {Kind::kUnsupportedRichEdit, reason};
  }
  static SevoTextKitCompatError malformed_persisted_marks(std::string_view reader_error) {
    return {Kind::kMalformedPersistedMarks, reader_error};
  }
  static SevoTextKitCompatError invalid_structural_history_token() {
    return {Kind::kInvalidStructuralHistoryToken, {}};
  }
  static SevoTextKitCompatError structural_history_token_consumed() {
    return {Kind::kStructuralHistoryTokenConsumed, {}};
  }
  static SevoTextKitCompatError structural_history_mismatch() { return {Kind::kStructuralHistoryMismatch, {}}; }
  static SevoTextKitCompatError message(std::string_view text) { return {Kind::kMessage, text}; }
  static SevoTextKitCompatError schema_content_mismatch(std::string_view kind) {
    return {Kind::kSchemaContentMismatch, kind};
  }

  Kind kind() const { return kind_; }
  // The payload text (body error text, handle, reason, message or kind).
  const std::string& detail() const { return detail_; }
  // The displayed text: "sevo textkit: ..." (a body error shows its own text).
  std::string text() const;

  friend bool operator==(const SevoTextKitCompatError&, const SevoTextKitCompatError&) = default;
  friend std::ostream& operator<<(std::ostream& os, const SevoTextKitCompatError& e) { return os << e.text(); }

 private:
  SevoTextKitCompatError(Kind k, std::string_view d) : kind_(k), detail_(d) {}
  Kind kind_;
  std::string detail_;
};

template <class T>
using CompatResult = support::Result<T, SevoTextKitCompatError>;
using CompatStatus = support::Result<void, SevoTextKitCompatError>;

// The message of the call interface's Other case for a compatibility error:
// "Sevo TextKit compatibility error: " followed by the displayed text.
std::string compat_error_message(const SevoTextKitCompatError& e);

// Runs `step` over `items` in order; the first failure ends the walk and is
// the result (nothing partial survives). Used for batch projections, where
// a failing request means no page of the batch is answered.
template <class Item, class Step>
auto each_or_first_error(const std::vector<Item>& items, Step&& step)
    -> CompatResult<std::vector<typename std::invoke_result_t<Step&, const Item&>::value_type>> {
  std::vector<typename std::invoke_result_t<Step&, const Item&>::value_type> out;
  for (const Item& item : items) {
    auto r = step(item);
    if (!r) return support::fail(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace morva::crdt::sevo_textkit_compat
