#include "support/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support::log {
namespace {

std::vector<std::string>* g_seen = nullptr;

void keep(Level level, std::string_view target, std::string_view message) {
  g_seen->push_back(std::to_string(static_cast<int>(level)) + " " + std::string(target) + " " +
                    std::string(message));
}

TEST(Log, RecordsReachTheSinkOnlyAtOrBelowTheMaximumLevel) {
  std::vector<std::string> seen;
  g_seen = &seen;
  record(Level::kError, "t", "before any sink");
  set_sink(keep);
  record(Level::kError, "t", "level still off");
  EXPECT_FALSE(enabled(Level::kError));
  set_max_level(Level::kInfo);
  record(Level::kDebug, "t", "too detailed");
  record(Level::kInfo, "t", "kept");
  record(Level::kError, "u", "kept too");
  set_max_level(Level::kOff);
  set_sink(nullptr);
  g_seen = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"3 t kept", "1 u kept too"}));
}

TEST(Log, SpansMarkTheirStartAndEndOnlyWhenEnabledAtTheStart) {
  std::vector<std::string> seen;
  g_seen = &seen;
  set_sink(keep);
  { Span off(Level::kTrace, "t", "quiet"); }
  set_max_level(Level::kTrace);
  {
    Span outer(Level::kTrace, "t", "outer");
    Span inner(Level::kDebug, "u", "inner");
  }
  set_max_level(Level::kOff);
  set_sink(nullptr);
  g_seen = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"5 t enter outer", "4 u enter inner", "4 u exit inner",
                                            "5 t exit outer"}));
}

TEST(Log, DiagnosticLinesGoToStandardErrorWhole) {
  ::testing::internal::CaptureStderr();
  line("morva: one");
  block("EDIT_PHASE a\nEDIT_PHASE b\n");
  line("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "morva: one\nEDIT_PHASE a\nEDIT_PHASE b\n\n");
}

}  // namespace
}  // namespace support::log
