#include "support/result.h"

#include <gtest/gtest.h>

#include <string>

namespace support {
namespace {

struct Err {
  std::string text;
};
// A wider error that the narrow one converts to, as a module's error
// converts into the caller's.
struct WideErr {
  WideErr(Err e) : text("wide: " + e.text) {}  // NOLINT: converts on purpose
  std::string text;
};

Result<int, Err> parse(int v) {
  if (v < 0) return fail(Err{"negative"});
  return v * 2;
}

Result<std::string, WideErr> twice_as_text(int v, int* steps) {
  SUPPORT_TRY_ASSIGN(int doubled, parse(v));
  ++*steps;
  SUPPORT_TRY(parse(doubled - 100));
  ++*steps;
  return std::to_string(doubled);
}

TEST(Result, PropagationReturnsTheFirstErrorAndStopsThere) {
  struct Case {
    int input;
    int steps;
    std::string outcome;
  };
  const Case cases[] = {{60, 2, "120"}, {10, 1, "wide: negative"}, {-1, 0, "wide: negative"}};
  for (const auto& c : cases) {
    int steps = 0;
    auto r = twice_as_text(c.input, &steps);
    EXPECT_EQ(r ? *r : r.error().text, c.outcome) << c.input;
    EXPECT_EQ(steps, c.steps) << c.input;
  }
}

TEST(Result, TryEvaluatesItsArgumentOnce) {
  int calls = 0;
  auto counted = [&]() -> Result<int, Err> {
    ++calls;
    return 1;
  };
  auto run = [&]() -> Result<void, Err> {
    SUPPORT_TRY(counted());
    SUPPORT_TRY_ASSIGN(int v, counted());
    if (v != 1) return fail(Err{"wrong"});
    return {};
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace support
