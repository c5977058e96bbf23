#pragma once
// Helpers shared by the codec tests: read a record and look at its error.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "morva/codecs/sync/json_io.h"

namespace morva::codecs::testing {

// The error message (without position) of reading `text` as T, or
// "<read>" when the read succeeded.
template <class T>
std::string error_of(std::string_view text) {
  auto r = from_json<T>(text);
  if (r) return "<read>";
  return r.error().message();
}

// The same with the position suffix, as callers display it.
template <class T>
std::string error_text_of(std::string_view text) {
  auto r = from_json<T>(text);
  if (r) return "<read>";
  return r.error().text();
}

// Reads `text` as T, failing the test on error.
template <class T>
T read_ok(std::string_view text) {
  auto r = from_json<T>(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
  return r ? std::move(*r) : T{};
}

// Error case of a table: the input and the message expected.
struct ErrorCase {
  std::string_view input;
  std::string_view message;
};

}  // namespace morva::codecs::testing
