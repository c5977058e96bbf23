#include <gtest/gtest.h>

#include "sevo/encoding/export_mode.h"

namespace sevo {
namespace {

TEST(ExportMode, UpdatesTillSkipsEmptyPeers) {
  auto empty = ExportMode::updates_till(VersionVector{{1, 0}, {2, -1}});
  EXPECT_TRUE(payload(std::get<ExportMode::UpdatesInRange>(empty.v).spans).empty());
  auto some = ExportMode::updates_till(VersionVector{{1, 4}, {2, 0}});
  const auto& spans = payload(std::get<ExportMode::UpdatesInRange>(some.v).spans);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0], (IdSpan{1, {0, 4}}));
  auto state = ExportMode::state_only(nullptr);
  EXPECT_FALSE(std::get<ExportMode::StateOnly>(state.v).frontiers);
  Frontiers f(ID{1, 2});
  auto at = ExportMode::state_only(&f);
  EXPECT_EQ(&payload(*std::get<ExportMode::StateOnly>(at.v).frontiers), &f) << "borrowed, not copied";
}

}  // namespace
}  // namespace sevo
