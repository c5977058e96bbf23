#pragma once
// The handler of a rich-text container: characters and the style anchors
// of marks. Positions are given in one of five units; the page bodies use
// UTF-16, events and deltas use Event (= Unicode scalar values), ops use
// entity positions (characters plus one per style anchor).
#include <map>
#include <string>
#include <vector>

#include "sevo/handlers/basic_handler.h"
#include "sevo/handlers/cursor.h"
#include "sevo/event/text_delta.h"
#include "sevo/richtext/richtext_tree.h"

namespace sevo {

enum class TextPosUnit : uint8_t { Utf8 = 0, Unicode = 1, Utf16 = 2, Event = 3, Entity = 4 };

struct TextUpdateOptions {
  std::optional<double> time_limit_ms;  // none: no limit
  bool refined = true;
};

// Why an update by diff stopped: the time limit (nothing was changed) or
// the error of one of its edits.
struct TextUpdateError {
  std::optional<SevoError> edit;  // none for the timeout
  std::string message() const { return edit ? edit->message() : "Timeout"; }
};

// A detached text's own state: its characters live in buffers of their own.
struct DetachedText {
  richtext::RichtextState state;
};

class TextHandler : public HandlerForm<DetachedText> {
 public:
  using HandlerForm::HandlerForm;
  static TextHandler new_detached();

  ContainerID id() const;
  // "TextHandler(Unattached)" or "TextHandler(<id debug>)".
  std::string debug() const;

  // ---- lengths and positions ----
  size_t len_utf8() const { return len(TextPosUnit::Utf8); }
  size_t len_unicode() const { return len(TextPosUnit::Unicode); }
  size_t len_utf16() const { return len(TextPosUnit::Utf16); }
  size_t len_event() const { return len(TextPosUnit::Unicode); }
  size_t len(TextPosUnit unit) const;
  // None past the end or to or from Entity; a position inside a character
  // rounds down to that character's start.
  std::optional<size_t> convert_pos(size_t index, TextPosUnit from, TextPosUnit to) const;
  // UTF8InUnicodeCodePoint / UTF16InUnicodeCodePoint for a position inside
  // a character.
  support::Result<void, SevoError> check_char_boundary(size_t pos, TextPosUnit unit) const;

  // ---- reads ----
  support::Result<std::string, SevoError> slice(size_t start, size_t end, TextPosUnit unit) const;
  support::Result<std::string, SevoError> slice_utf16(size_t start, size_t end) const {
    return slice(start, end, TextPosUnit::Utf16);
  }
  support::Result<char32_t, SevoError> char_at(size_t pos, TextPosUnit unit) const;
  std::string to_string() const;
  bool is_empty() const;
  // None when detached.
  std::optional<Cursor> get_cursor(size_t event_pos, Side side) const;
  std::optional<uint64_t> version_id() const;
  // Verifies that the container holds a text state; no other effect.
  void check() const;
  // "rope_nodes: {}, style_nodes: {}, text_len: {}\n" on standard output.
  void diagnose() const;
  SevoValue get_value() const { return SevoValue(to_string()); }
  SevoValue get_deep_value() const { return get_value(); }

  // ---- edits ----
  support::Result<void, SevoError> insert(size_t pos, std::string_view text, TextPosUnit unit) const;
  support::Result<void, SevoError> insert_utf8(size_t pos, std::string_view text) const {
    return insert(pos, text, TextPosUnit::Utf8);
  }
  support::Result<void, SevoError> insert_unicode(size_t pos, std::string_view text) const {
    return insert(pos, text, TextPosUnit::Unicode);
  }
  support::Result<void, SevoError> insert_utf16(size_t pos, std::string_view text) const {
    return insert(pos, text, TextPosUnit::Utf16);
  }
  support::Result<void, SevoError> push_str(std::string_view text) const {
    return insert(len_utf8(), text, TextPosUnit::Utf8);
  }
  support::Result<void, SevoError> delete_(size_t pos, size_t len, TextPosUnit unit) const;
  support::Result<void, SevoError> delete_utf8(size_t pos, size_t len) const {
    return delete_(pos, len, TextPosUnit::Utf8);
  }
  support::Result<void, SevoError> delete_unicode(size_t pos, size_t len) const {
    return delete_(pos, len, TextPosUnit::Unicode);
  }
  support::Result<void, SevoError> delete_utf16(size_t pos, size_t len) const {
    return delete_(pos, len, TextPosUnit::Utf16);
  }
  // The removed text.
  support::Result<std::string, SevoError> splice(size_t pos, size_t len, std::string_view text,
                                                 TextPosUnit unit) const;
  support::Result<void, SevoError> splice_utf8(size_t pos, size_t len, std::string_view text) const;
  support::Result<void, SevoError> splice_utf16(size_t pos, size_t len, std::string_view text) const;
  // Removes every character; style anchors stay.
  support::Result<void, SevoError> clear() const;
  support::Result<void, SevoError> insert_with_txn(Transaction& txn, size_t pos, std::string_view text,
                                                   TextPosUnit unit) const;
  support::Result<void, SevoError> insert_with_txn_utf8(Transaction& txn, size_t pos, std::string_view text) const {
    return insert_with_txn(txn, pos, text, TextPosUnit::Utf8);
  }
  support::Result<void, SevoError> delete_with_txn(Transaction& txn, size_t pos, size_t len, TextPosUnit unit) const;

  // Sets the text to `text` by applying only the differences, so that
  // unchanged characters keep their ids, marks and cursors. On a timeout the
  // text is left as it was.
  support::Result<void, TextUpdateError> update(std::string_view text, const TextUpdateOptions& options) const;
  // The same over whole lines (each with its "\n").
  support::Result<void, TextUpdateError> update_by_line(std::string_view text, const TextUpdateOptions& options) const;

  // ---- marks and deltas ----
  // Marks [start, end) in Event units with key = value; a null value
  // removes the key's style. Needs the key in the style configuration.
  support::Result<void, SevoError> mark(size_t start, size_t end, std::string_view key, SevoValue value) const;
  support::Result<void, SevoError> mark_with_txn(Transaction& txn, size_t start, size_t end, std::string_view key,
                                                 SevoValue value) const;
  support::Result<void, SevoError> apply_delta(const std::vector<TextDelta>& delta) const;
  support::Result<void, SevoError> apply_delta_with_txn(Transaction& txn, const std::vector<TextDelta>& delta) const;
  // Insert items, neighbours with equal attributes joined.
  std::vector<TextDelta> get_delta() const;
  support::Result<std::vector<TextDelta>, SevoError> slice_delta(size_t start, size_t end, TextPosUnit unit) const;
  SevoValue get_richtext_value() const;

  support::Result<TextHandler, SevoError> attach(Transaction& txn, const BasicHandler& parent,
                                                 const ContainerID& new_id) const;
  std::optional<TextHandler> get_attached() const;

 private:
  // The insertion routine with an optional attribute set; gives the style
  // overrides that make the new text carry exactly those attributes.
  support::Result<std::vector<std::pair<InternalString, SevoValue>>, SevoError> insert_with_txn_and_attr(
      Transaction& txn, size_t pos, std::string_view text, const std::map<std::string, SevoValue>* attrs,
      TextPosUnit unit) const;
  // The state to read from: the record's, or the document's when it is
  // held decoded; none means read the plain value.
  template <class F>
  auto read_state(F&& f) const -> std::optional<std::invoke_result_t<F, richtext::RichtextState&>>;
};

}  // namespace sevo
