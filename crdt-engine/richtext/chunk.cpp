#include "sevo/richtext/chunk.h"

#include "sevo/changes/utf8_walk.h"
#include "sevo/common/utf8.h"
#include "support/fatal.h"

namespace sevo::richtext {
namespace {

inline uint32_t seq_len(unsigned char lead) { return static_cast<uint32_t>(utf8_seq_len(lead)); }

const std::string kUnwrapErr = "called `Result::unwrap()` on an `Err` value";
const std::string kUnreachable = "internal error: entered unreachable code";

}  // namespace

TextLens count_text(std::string_view s) {
  TextLens l;
  for (std::size_t i = 0; i < s.size();) {
    uint32_t n = seq_len(static_cast<unsigned char>(s[i]));
    ++l.unicode;
    l.utf16 += n == 4 ? 2 : 1;
    i += n;
  }
  return l;
}

PrefixLens prefix_of_chars(std::string_view s, uint32_t chars) {
  PrefixLens p;
  for (uint32_t k = 0; k < chars && p.bytes < s.size(); ++k) {
    uint32_t n = seq_len(static_cast<unsigned char>(s[p.bytes]));
    p.bytes += n;
    p.utf16 += n == 4 ? 2 : 1;
    ++p.chars;
  }
  return p;
}

uint32_t RichtextCache::in(PositionUnit u) const {
  switch (u) {
    case PositionUnit::Bytes: return bytes;
    case PositionUnit::Unicode:
    case PositionUnit::Event: return unicode;
    case PositionUnit::Utf16: return utf16;
    case PositionUnit::Entity: return entity;
  }
  return entity;
}

OffsetConversion chunk_utf8_to_unicode(const TextChunk& c, uint32_t offset) {
  if (offset == 0) return {0, true};
  if (c.bytes_len() == c.unicode_len) {
    if (offset <= c.unicode_len) return {offset, true};
    return {c.unicode_len, false};
  }
  std::string_view s = c.as_str();
  uint32_t b = 0, u = 0;
  while (b < offset && b < s.size()) {
    uint32_t n = seq_len(static_cast<unsigned char>(s[b]));
    if (b + n > offset) return {u, false};
    b += n;
    ++u;
  }
  return {u, b == offset};
}

OffsetConversion chunk_utf16_to_unicode(const TextChunk& c, uint32_t offset) {
  if (offset == 0) return {0, true};
  if (c.utf16_len == c.unicode_len) {
    if (offset <= c.unicode_len) return {offset, true};
    return {c.unicode_len, false};
  }
  std::string_view s = c.as_str();
  uint32_t b = 0, u16 = 0, u = 0;
  while (u16 < offset && b < s.size()) {
    uint32_t n = seq_len(static_cast<unsigned char>(s[b]));
    uint32_t w = n == 4 ? 2 : 1;
    if (u16 + w > offset) return {u, false};
    u16 += w;
    b += n;
    ++u;
  }
  return {u, u16 == offset};
}

std::optional<std::string_view> chunk_substring(const TextChunk& c, uint32_t start, uint32_t end) {
  if (end > c.unicode_len || start > end) return std::nullopt;
  std::string_view s = c.as_str();
  if (c.bytes_len() == c.unicode_len) return s.substr(start, end - start);
  PrefixLens a = prefix_of_chars(s, start);
  PrefixLens b = prefix_of_chars(s.substr(a.bytes), end - start);
  return s.substr(a.bytes, b.bytes);
}

RichtextStateChunk RichtextStateChunk::new_text(BytesSlice text, IdFull id) {
  auto c = try_new(std::move(text), id);
  if (!c) support::fatal(kUnwrapErr);
  return std::move(*c);
}

std::optional<RichtextStateChunk> RichtextStateChunk::try_new(BytesSlice text, IdFull id) {
  if (!is_valid_utf8(text.as_str())) return std::nullopt;
  RichtextStateChunk c;
  TextLens l = count_text(text.as_str());
  c.text_ = TextChunk{std::move(text), l.unicode, l.utf16, id};
  return c;
}

RichtextStateChunk RichtextStateChunk::from_counted(BytesSlice text, IdFull id, uint32_t unicode_len,
                                                    uint32_t utf16_len) {
  RichtextStateChunk c;
  c.text_ = TextChunk{std::move(text), unicode_len, utf16_len, id};
  return c;
}

RichtextStateChunk RichtextStateChunk::new_empty() {
  RichtextStateChunk c;
  c.text_ = TextChunk{BytesSlice(RawBytesRef(0), 0, 0), 0, 0, IdFull{UINT64_MAX, 0, 0}};
  return c;
}

RichtextStateChunk RichtextStateChunk::anchor(StyleOpRef style, AnchorType type) {
  support::check(style != nullptr, "style anchor without a style op");
  RichtextStateChunk c;
  c.style_ = std::move(style);
  c.anchor_type_ = type;
  return c;
}

uint32_t RichtextStateChunk::len_in(PositionUnit unit) const {
  if (is_anchor()) return unit == PositionUnit::Entity ? 1 : 0;
  switch (unit) {
    case PositionUnit::Bytes: return text_.bytes_len();
    case PositionUnit::Utf16: return text_.utf16_len;
    default: return text_.unicode_len;
  }
}

RichtextCache RichtextStateChunk::cache() const {
  if (is_anchor()) return RichtextCache{0, 0, 0, 1};
  return RichtextCache{text_.unicode_len, text_.bytes_len(), text_.utf16_len, text_.unicode_len};
}

uint32_t RichtextStateChunk::offset_in_unit(PositionUnit unit, uint32_t offset) const {
  if (unit == PositionUnit::Entity) return offset;
  if (is_anchor()) return 0;
  support::check(offset <= text_.unicode_len, "chunk offset beyond its length");
  switch (unit) {
    case PositionUnit::Bytes:
      if (text_.bytes_len() == text_.unicode_len) return offset;
      return prefix_of_chars(text_.as_str(), offset).bytes;
    case PositionUnit::Utf16:
      if (text_.utf16_len == text_.unicode_len) return offset;
      return prefix_of_chars(text_.as_str(), offset).utf16;
    default: return offset;
  }
}

std::pair<bool, uint32_t> RichtextStateChunk::offset_from_unit(PositionUnit unit, uint32_t offset) const {
  switch (unit) {
    case PositionUnit::Unicode: return {true, offset};
    case PositionUnit::Event:
      if (is_anchor()) return {offset == 0, 0};
      return {offset < text_.unicode_len, offset};
    case PositionUnit::Entity: return {offset <= entity_len(), offset};
    case PositionUnit::Bytes:
    case PositionUnit::Utf16: {
      if (is_anchor()) return {offset == 0, 0};
      OffsetConversion c = unit == PositionUnit::Bytes ? chunk_utf8_to_unicode(text_, offset)
                                                       : chunk_utf16_to_unicode(text_, offset);
      return {c.exact, c.unicode};
    }
  }
  return {false, 0};
}

bool RichtextStateChunk::can_merge(const RichtextStateChunk& a, const RichtextStateChunk& b) {
  if (a.is_anchor() || b.is_anchor()) return false;
  const TextChunk& x = a.text_;
  const TextChunk& y = b.text_;
  return x.text.is_mergable(y.text) && x.id.peer == y.id.peer &&
         static_cast<int64_t>(x.id.counter) + x.unicode_len == y.id.counter &&
         static_cast<uint64_t>(x.id.lamport) + x.unicode_len == y.id.lamport;
}

void RichtextStateChunk::merge_right(const RichtextStateChunk& b) {
  if (is_anchor() || b.is_anchor()) support::fatal(kUnreachable);
  if (!text_.text.is_mergable(b.text_.text)) support::fatal(kUnwrapErr);
  text_.text.merge(b.text_.text);
  text_.unicode_len += b.text_.unicode_len;
  text_.utf16_len += b.text_.utf16_len;
}

void RichtextStateChunk::merge_left(const RichtextStateChunk& left) {
  if (is_anchor() || left.is_anchor()) support::fatal(kUnreachable);
  if (!left.text_.text.is_mergable(text_.text)) support::fatal(kUnwrapErr);
  BytesSlice joined = left.text_.text;
  joined.merge(text_.text);
  text_.text = std::move(joined);
  text_.unicode_len += left.text_.unicode_len;
  text_.utf16_len += left.text_.utf16_len;
  text_.id = left.text_.id;
}

RichtextStateChunk RichtextStateChunk::split(uint32_t k) {
  if (is_anchor()) support::fatal(kUnreachable);
  support::check(k > 0 && k < text_.unicode_len, "chunk split outside the chunk");
  PrefixLens p = prefix_of_chars(text_.as_str(), k);
  RichtextStateChunk right;
  right.text_ = TextChunk{text_.text.slice(p.bytes, text_.bytes_len()), text_.unicode_len - k,
                          text_.utf16_len - p.utf16,
                          IdFull{text_.id.peer, text_.id.lamport + k, text_.id.counter + static_cast<Counter>(k)}};
  text_.text = text_.text.slice(0, p.bytes);
  text_.unicode_len = k;
  text_.utf16_len = p.utf16;
  return right;
}

RichtextStateChunk RichtextStateChunk::slice(uint32_t s, uint32_t e) const {
  if (is_anchor()) {
    support::check(s == 0 && e == 1, "assertion `left == right` failed: anchor slice");
    return *this;
  }
  if (s == e) return RichtextStateChunk();
  support::check(s < e, "assertion failed: range.start < range.end");
  support::check(e <= text_.unicode_len, "chunk slice beyond its end");
  if (s == 0 && e == text_.unicode_len) return *this;
  RichtextStateChunk r;
  uint32_t b0, b1, u16;
  if (text_.bytes_len() == text_.unicode_len) {
    b0 = s, b1 = e, u16 = e - s;
  } else {
    std::string_view str = text_.as_str();
    PrefixLens a = prefix_of_chars(str, s);
    PrefixLens b = prefix_of_chars(str.substr(a.bytes), e - s);
    b0 = a.bytes, b1 = a.bytes + b.bytes, u16 = b.utf16;
  }
  r.text_ = TextChunk{text_.text.slice(b0, b1), e - s, u16,
                      IdFull{text_.id.peer, text_.id.lamport + s, text_.id.counter + static_cast<Counter>(s)}};
  return r;
}

RichtextStateChunk RichtextStateChunk::take(uint32_t n) {
  if (is_anchor()) support::fatal(kUnreachable);
  support::check(n <= text_.unicode_len, "take beyond the chunk");
  if (n == text_.unicode_len) {
    RichtextStateChunk all = *this;
    text_.text = text_.text.slice(text_.bytes_len(), text_.bytes_len());
    text_.id.counter += static_cast<Counter>(n);
    text_.id.lamport += n;
    text_.unicode_len = text_.utf16_len = 0;
    return all;
  }
  if (n == 0) {
    RichtextStateChunk none = *this;
    none.text_.text = text_.text.slice(0, 0);
    none.text_.unicode_len = none.text_.utf16_len = 0;
    return none;
  }
  RichtextStateChunk right = split(n);
  std::swap(*this, right);
  return right;
}

bool operator==(const RichtextStateChunk& a, const RichtextStateChunk& b) {
  if (a.is_anchor() || b.is_anchor()) {
    return a.is_anchor() && b.is_anchor() && a.anchor_type_ == b.anchor_type_ && style_op_equal(a.style_, b.style_);
  }
  return a.as_str() == b.as_str() && a.text_.id == b.text_.id;
}

std::string RichtextStateChunk::debug() const {
  if (is_anchor()) {
    return std::string(anchor_type_ == AnchorType::Start ? "Start" : "End") + "(" +
           std::string(style_->key.as_str()) + ")";
  }
  return "Text(" + std::string(text_.as_str()) + " @" + std::to_string(text_.id.counter) + ")";
}

}  // namespace sevo::richtext
