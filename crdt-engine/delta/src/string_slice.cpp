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
  std::size_t n = 0;
  for (std::size_t i = 0; i < text_.size();) {
    std::size_t step = sequence_len(static_cast<unsigned char>(text_[i]));
    n += step == 4 ? 2 : 1;
    i += step;
  }
  return n;
}

std::size_t StringSlice::byte_offset(std::size_t pos) const {
  std::size_t i = 0;
  for (std::size_t k = 0; k < pos && i < text_.size(); ++k) i += sequence_len(static_cast<unsigned char>(text_[i]));
  return std::min(i, text_.size());
}

void StringSlice::reserve_for(std::size_t total_bytes) {
  if (total_bytes <= capacity_) return;
  capacity_ = std::max({capacity_ * 2, total_bytes, std::size_t{8}});
}

void StringSlice::extend(std::string_view text) {
  reserve_for(text_.size() + text.size());
  text_.append(text);
  chars_ += count_chars(text);
}

void StringSlice::merge_left(const StringSlice& left) {
  reserve_for(text_.size() + left.text_.size());
  text_.insert(0, left.text_);
  chars_ += left.chars_;
}

StringSlice StringSlice::take(std::size_t count) {
  std::size_t at = byte_offset(count);
  StringSlice head(std::string_view(text_).substr(0, at));
  text_.erase(0, at);
  chars_ -= head.chars_;
  return head;
}

StringSlice StringSlice::split(std::size_t pos) {
  std::size_t at = byte_offset(pos);
  StringSlice tail(std::string_view(text_).substr(at));
  text_.resize(at);
  chars_ -= tail.chars_;
  return tail;
}

StringSlice StringSlice::slice(std::size_t from, std::size_t to) const {
  std::size_t a = byte_offset(from);
  std::size_t b = byte_offset(to);
  return StringSlice(std::string_view(text_).substr(a, b - a));
}

bool StringSlice::try_insert(std::size_t pos, StringSlice& other) {
  if (capacity_ < text_.size() + other.text_.size()) return false;
  text_.insert(byte_offset(pos), other.text_);
  chars_ += other.chars_;
  other = StringSlice(std::string_view{});
  return true;
}

}  // namespace sevo
