// Base-62 digit values of order keys, against the alphabet written out.
#include "morva/crdt/order_key_digits.h"

#include <gtest/gtest.h>

#include <string_view>

namespace morva::crdt::frac {
namespace {

TEST(OrderKeyDigits, EveryByte) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (int b = 0; b < 256; ++b) {
    size_t at = kAlphabet.find(static_cast<char>(b));
    auto v = base62_digit_value(static_cast<uint8_t>(b));
    if (at == std::string_view::npos) {
      EXPECT_EQ(v, std::nullopt) << b;
    } else {
      EXPECT_EQ(v, at) << b;
    }
  }
  EXPECT_EQ(base62_digit_value('z'), 61);
  EXPECT_EQ(base62_digit_value('_'), std::nullopt);
}

}  // namespace
}  // namespace morva::crdt::frac
