// The shell's history of selections and optional object names.
#include <gtest/gtest.h>

#include <QObject>

#include "morva/app/model/parity_identifiers.h"
#include "morva/app/model/shell_state.h"

namespace morva::app::model {
namespace {

AppSelection page(const char* id) { return AppSelection{SelectionKind::page, QString::fromLatin1(id)}; }

TEST(HistoryNavTest, StepsBackAndForwardThroughRecordedSelections) {
  HistoryNav h;
  EXPECT_FALSE(h.step_back(page("a"))) << "an empty back stack changes nothing";
  EXPECT_TRUE(h.forward().empty());

  h.record(std::nullopt);  // nothing -> a
  h.record(page("a"));     // a -> b
  EXPECT_TRUE(h.can_go_back.get());
  EXPECT_FALSE(h.can_go_forward.get());

  auto back = h.step_back(page("b"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, page("a"));
  EXPECT_TRUE(h.suppress);
  h.record(page("b"));  // the shell sees the step's change: not a new step
  EXPECT_FALSE(h.suppress);
  EXPECT_EQ(h.back().size(), 1u);
  EXPECT_TRUE(h.can_go_forward.get());

  auto forward = h.step_forward(page("a"));
  ASSERT_TRUE(forward);
  EXPECT_EQ(*forward, page("b"));
  h.record(page("a"));
  // A new choice of the user drops the forward stack.
  h.step_back(page("b"));
  h.record(page("b"));
  h.record(page("a"));
  EXPECT_FALSE(h.can_go_forward.get());
}

TEST(HistoryNavTest, ASteppedBackEntryEqualToTheCurrentSelectionSuppressesNothing) {
  HistoryNav h;
  h.record(page("a"));
  auto back = h.step_back(page("a"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, page("a"));
  EXPECT_FALSE(h.suppress);
  ASSERT_EQ(h.forward().size(), 1u);
  EXPECT_EQ(h.forward().front(), page("a"));
  // None on either side differs from a present entry.
  h.record(std::nullopt);
  h.step_back(page("x"));
  EXPECT_TRUE(h.suppress);
}

TEST(ParityIdentifierTest, AnAbsentIdentifierLeavesTheInnerName) {
  QObject control;
  control.setObjectName(QStringLiteral("inner"));
  set_optional_identifier(&control, std::nullopt);
  EXPECT_EQ(control.objectName(), QStringLiteral("inner")) << "no identifier leaves the inner one";
  set_optional_identifier(&control, QStringLiteral("morva.parity.x"));
  EXPECT_EQ(control.objectName(), QStringLiteral("morva.parity.x"));
}

}  // namespace
}  // namespace morva::app::model
