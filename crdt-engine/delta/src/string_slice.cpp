#include "sevo/delta/string_slice.h"

#include <algorithm>

namespace sevo {
namespace {

// Bytes of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::size_t StringSlice::count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += sequence_len(static_cast<unsigned char>(s[i]))) ++n;
  return n;
}

std::size_t StringSlice::len_utf16() const {
  std::string_view t = as_str();
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size();) {
    std::size_t step = sequence_len(static_cast<unsigned char>(t[i]));
    n += step == 4 ? 2 : 1;
    i += step;
  }
  return n;
}

std::size_t StringSlice::byte_offset(std::size_t pos) const {
  std::string_view t = as_str();
  std::size_t i = 0;
  for (std::size_t k = 0; k < pos && i < t.size(); ++k) i += sequence_len(static_cast<unsigned char>(t[i]));
  return std::min(i, t.size());
}

void StringSlice::reserve_for(std::size_t total_bytes) {
  if (total_bytes <= capacity_) return;
  capacity_ = std::max({capacity_ * 2, total_bytes, std::size_t{8}});
}

void StringSlice::make_owned() {
  if (!is_shared_) return;
  text_ = std::string(shared_.as_str());
  capacity_ = text_.size();
  shared_ = BytesSlice();
  is_shared_ = false;
}

StringSlice StringSlice::bytes_range(std::size_t a, std::size_t b) const {
  if (is_shared_) return StringSlice(shared_.slice(a, b));
  return StringSlice(std::string_view(text_).substr(a, b - a));
}

void StringSlice::extend(std::string_view text) {
  make_owned();
  reserve_for(text_.size() + text.size());
  text_.append(text);
  chars_ += count_chars(text);
}

bool StringSlice::value_extend(const StringSlice& other) {
  if (is_shared_) {
    if (!other.is_shared_ || !shared_.is_mergable(other.shared_)) return false;
    shared_.merge(other.shared_);
    chars_ += other.chars_;
    return true;
  }
  extend(other.as_str());
  return true;
}

bool StringSlice::can_merge(const StringSlice& right) const {
  if (is_shared_ != right.is_shared_) return false;
  if (is_shared_) return shared_.is_mergable(right.shared_);
  return capacity_ >= text_.size() + right.text_.size();
}

void StringSlice::merge_right(const StringSlice& right) {
  if (is_shared_ != right.is_shared_) return;
  if (is_shared_) {
    shared_.merge(right.shared_);
    chars_ += right.chars_;
    return;
  }
  extend(right.text_);
}

void StringSlice::merge_left(const StringSlice& left) {
  if (is_shared_ != left.is_shared_) return;
  if (is_shared_) {
    BytesSlice joined = left.shared_;
    joined.merge(shared_);
    shared_ = std::move(joined);
    chars_ += left.chars_;
    return;
  }
  reserve_for(text_.size() + left.text_.size());
  text_.insert(0, left.text_);
  chars_ += left.chars_;
}

StringSlice StringSlice::take(std::size_t count) {
  std::size_t at = byte_offset(count);
  StringSlice head = bytes_range(0, at);
  if (is_shared_)
    shared_ = shared_.slice(at, shared_.content_len());
  else
    text_.erase(0, at);
  chars_ -= head.chars_;
  return head;
}

StringSlice StringSlice::split(std::size_t pos) {
  std::size_t at = byte_offset(pos);
  StringSlice tail = bytes_range(at, len_bytes());
  if (is_shared_)
    shared_ = shared_.slice(0, at);
  else
    text_.resize(at);
  chars_ -= tail.chars_;
  return tail;
}

StringSlice StringSlice::slice(std::size_t from, std::size_t to) const {
  return bytes_range(byte_offset(from), byte_offset(to));
}

bool StringSlice::try_insert(std::size_t pos, StringSlice& other) {
  if (is_shared_ || capacity_ < text_.size() + other.len_bytes()) return false;
  text_.insert(byte_offset(pos), other.as_str());
  chars_ += other.chars_;
  other = StringSlice(std::string_view{});
  return true;
}

}  // namespace sevo
