#include "sevo/richtext/text_update.h"

#include "sevo/richtext/chunk.h"
#include "support/utf8.h"

namespace sevo::richtext {
namespace {

bool is_scalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

void DiffHook::delete_old(uint64_t old_index, uint64_t old_len) {
  if (error_) return;
  if (old_index < last_old_index_) {
    error_ = SevoError::arg_err("text diff reported a deletion out of order");
    return;
  }
  current_index_ += old_index - last_old_index_;
  if (auto r = editor_.delete_unicode(current_index_, old_len); !r) {
    error_ = r.error();
    return;
  }
  last_old_index_ = old_index + old_len;
}

void DiffHook::insert_new(uint64_t old_index, uint64_t new_index, uint64_t new_len) {
  if (error_) return;
  if (last_old_index_ < old_index) {
    current_index_ += old_index - last_old_index_;
    last_old_index_ = old_index;
  }
  if (new_index > new_.size() || new_len > new_.size() - new_index) {
    error_ = SevoError::out_of_bound(new_index + new_len, new_.size(), "new text");
    return;
  }
  std::string text;
  for (uint64_t i = new_index; i < new_index + new_len; ++i) {
    if (!is_scalar(new_[i])) {
      error_ = SevoError::arg_err("new text holds a value that is not a Unicode scalar");
      return;
    }
    support::push_utf8(text, new_[i]);
  }
  if (auto r = editor_.insert_unicode(current_index_, text); !r) {
    error_ = r.error();
    return;
  }
  current_index_ += new_len;
}

DiffHookForLine::DiffHookForLine(UnicodeTextEditor& editor, std::vector<uint32_t> old_lines,
                                 std::vector<uint32_t> new_lines, std::vector<std::shared_ptr<const std::string>> lines)
    : editor_(editor), old_lines_(std::move(old_lines)), new_lines_(std::move(new_lines)), lines_(std::move(lines)) {
  line_lens_.reserve(lines_.size());
  for (const auto& l : lines_) line_lens_.push_back(l ? count_text(*l).unicode : 0);
}

bool DiffHookForLine::old_len(uint64_t from, uint64_t to, uint64_t& out) const {
  out = 0;
  if (to > old_lines_.size()) return false;
  for (uint64_t i = from; i < to; ++i) {
    if (old_lines_[i] >= line_lens_.size()) return false;
    out += line_lens_[old_lines_[i]];
  }
  return true;
}

void DiffHookForLine::delete_old(uint64_t old_index, uint64_t count) {
  if (error_) return;
  uint64_t skipped = 0, gone = 0;
  if (old_index < last_old_index_ || !old_len(last_old_index_, old_index, skipped) ||
      !old_len(old_index, old_index + count, gone)) {
    error_ = SevoError::arg_err("line diff reported a deletion outside the old text or out of order");
    return;
  }
  current_index_ += skipped;
  last_old_index_ = old_index + count;
  if (auto r = editor_.delete_unicode(current_index_, gone); !r) error_ = r.error();
}

void DiffHookForLine::insert_new(uint64_t old_index, uint64_t new_index, uint64_t count) {
  if (error_) return;
  if (last_old_index_ < old_index) {
    uint64_t skipped = 0;
    if (!old_len(last_old_index_, old_index, skipped)) {
      error_ = SevoError::arg_err("line diff reported an insertion outside the old text");
      return;
    }
    current_index_ += skipped;
    last_old_index_ = old_index;
  }
  if (new_index > new_lines_.size() || count > new_lines_.size() - new_index) {
    error_ = SevoError::out_of_bound(new_index + count, new_lines_.size(), "new lines");
    return;
  }
  std::string text;
  uint64_t len = 0;
  for (uint64_t i = new_index; i < new_index + count; ++i) {
    uint32_t line = new_lines_[i];
    if (line >= lines_.size() || !lines_[line]) {
      error_ = SevoError::arg_err("line diff names a line outside the table");
      return;
    }
    text += *lines_[line];
    len += line_lens_[line];
  }
  if (auto r = editor_.insert_unicode(current_index_, text); !r) {
    error_ = r.error();
    return;
  }
  current_index_ += len;
}

}  // namespace sevo::richtext
