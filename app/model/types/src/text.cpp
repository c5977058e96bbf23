#include "morva/app/model/types/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <unicode/utf8.h>

namespace morva::app::model {
namespace {

// Decodes the scalar value at `i`, moving `i` past it.
char32_t next_char(std::string_view text, size_t& i) {
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(i);
  int32_t len = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, len, c);
  i = static_cast<size_t>(pos);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Decodes the scalar value ending at `end`, returning its start.
size_t prev_start(std::string_view text, size_t end, char32_t& out) {
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(end);
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, pos, c);
  out = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
  return static_cast<size_t>(pos);
}

bool is_space_separator(char32_t c) {
  return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

template <class Pred>
std::string_view trim_by(std::string_view text, Pred pred) {
  size_t b = 0;
  while (b < text.size()) {
    size_t i = b;
    if (!pred(next_char(text, i))) break;
    b = i;
  }
  size_t e = text.size();
  while (e > b) {
    char32_t c = 0;
    size_t s = prev_start(text, e, c);
    if (!pred(c)) break;
    e = s;
  }
  return text.substr(b, e - b);
}

}  // namespace

std::string_view trim_spaces(std::string_view text) { return trim_by(text, is_space_separator); }

std::string_view trim_whitespace_and_newlines(std::string_view text) {
  return trim_by(text, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
}

CodePoints leading_code_points(std::string_view text, size_t max) {
  CodePoints out;
  size_t i = 0;
  while (i < text.size() && out.chars.size() < max) {
    out.starts.push_back(i);
    out.chars.push_back(next_char(text, i));
  }
  out.starts.push_back(i);
  return out;
}

bool is_numeric_char(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string fold_case_and_diacritics(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfd->normalize(s, status);
    if (U_SUCCESS(status)) {
      icu::UnicodeString stripped;
      for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
      }
      s = stripped;
    }
  }
  s.foldCase();
  std::string out;
  s.toUTF8String(out);
  return out;
}

namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = n->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string r;
  out.toUTF8String(r);
  return r;
}

}  // namespace

int standardCompare(std::string_view a, std::string_view b) {
  // UTF-8 byte order is scalar value order; only non-ASCII text needs
  // composing first.
  if (is_ascii(a) && is_ascii(b)) return a.compare(b);
  return std::string_view(nfc(a)).compare(nfc(b));
}

bool standardLess(std::string_view a, std::string_view b) { return standardCompare(a, b) < 0; }
bool standardEqual(std::string_view a, std::string_view b) { return standardCompare(a, b) == 0; }

}  // namespace morva::app::model
