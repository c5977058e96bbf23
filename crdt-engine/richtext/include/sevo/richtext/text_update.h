#pragma once
// Setting a text to a whole new text by diffing: the sequence diff reports
// which runs of the old text are gone and which runs of the new one come in
// (in increasing old positions); these hooks turn its reports into Unicode
// edits of the text as it is being changed, so unchanged text keeps its ids,
// marks and concurrent edits.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sevo/common/error.h"
#include "support/result.h"

namespace sevo::richtext {

// The text being edited, in Unicode positions (the text handler).
class UnicodeTextEditor {
 public:
  virtual ~UnicodeTextEditor() = default;
  virtual support::Result<void, SevoError> delete_unicode(uint64_t pos, uint64_t len) = 0;
  virtual support::Result<void, SevoError> insert_unicode(uint64_t pos, std::string_view text) = 0;
};

// A diff of Unicode scalars. An edit that fails, or a report outside the
// texts diffed, stops the hook: later reports are ignored and error() says
// why, so a caller never keeps a half-updated text believing it succeeded.
class DiffHook {
 public:
  DiffHook(UnicodeTextEditor& editor, std::u32string new_text) : editor_(editor), new_(std::move(new_text)) {}

  void delete_old(uint64_t old_index, uint64_t old_len);
  void insert_new(uint64_t old_index, uint64_t new_index, uint64_t new_len);
  const std::optional<SevoError>& error() const { return error_; }

 private:
  UnicodeTextEditor& editor_;
  std::u32string new_;
  uint64_t last_old_index_ = 0;
  uint64_t current_index_ = 0;
  std::optional<SevoError> error_;
};

// A diff of lines: old and new texts as line numbers into one table of
// distinct lines (each keeps its terminator).
class DiffHookForLine {
 public:
  DiffHookForLine(UnicodeTextEditor& editor, std::vector<uint32_t> old_lines, std::vector<uint32_t> new_lines,
                  std::vector<std::shared_ptr<const std::string>> lines);

  void delete_old(uint64_t old_index, uint64_t count);
  void insert_new(uint64_t old_index, uint64_t new_index, uint64_t count);
  const std::optional<SevoError>& error() const { return error_; }

 private:
  // Unicode length of old lines [from, to); false when a number is outside.
  bool old_len(uint64_t from, uint64_t to, uint64_t& out) const;

  UnicodeTextEditor& editor_;
  std::vector<uint32_t> old_lines_;
  std::vector<uint32_t> new_lines_;
  std::vector<std::shared_ptr<const std::string>> lines_;
  std::vector<uint64_t> line_lens_;
  uint64_t last_old_index_ = 0;
  uint64_t current_index_ = 0;
  std::optional<SevoError> error_;
};

}  // namespace sevo::richtext
