// The shell's history of selections and the object-name builders.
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

TEST(ParityIdentifierTest, ComponentsKeepLettersMarksAndNumbersOnly) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("Neue Seite"), QStringLiteral("Neue_Seite")},
      {QStringLiteral("a/b c"), QStringLiteral("a_b_c")},
      {QStringLiteral("fileMenu(_:)"), QStringLiteral("fileMenu____")},  // one scalar each
      {QStringLiteral("Übersicht"), QStringLiteral("Übersicht")},
      {QStringLiteral("e\u0301-x.y_1"), QStringLiteral("e\u0301-x.y_1")},      // a combining mark stays
      {QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xE2\x80\x8D"), QStringLiteral("___")},  // three scalars
      {QString(), QString()},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parity_identifier_component(in), out) << in.toStdString();
}

TEST(ParityIdentifierTest, BuildersJoinComponentsWithFixedSeparators) {
  EXPECT_EQ(parity_context_menu_identifier(QStringLiteral("navAreaMenu"), QStringLiteral("sidebar.newPage"), 0),
            QStringLiteral("morva.parity.context-menu.navAreaMenu.sidebar.newPage.0"));
  EXPECT_EQ(parity_context_menu_identifier(QStringLiteral("s"), QString(), 3),
            QStringLiteral("morva.parity.context-menu.s..3"));
  EXPECT_EQ(parity_context_menu_identifier(QStringLiteral("a.b"), QStringLiteral("c"), 1),
            parity_context_menu_identifier(QStringLiteral("a"), QStringLiteral("b.c"), 1));
  EXPECT_EQ(parity_block_control_identifier(QStringLiteral("blk 1"), QStringLiteral("configure")),
            QStringLiteral("morva.parity.block-control.blk_1.configure"));
  EXPECT_EQ(parity_format_option_identifier(QStringLiteral("textColor"), QStringLiteral("Rot/Orange")),
            QStringLiteral("morva.parity.format.textColor.option.Rot_Orange"));

  QObject control;
  control.setObjectName(QStringLiteral("inner"));
  set_optional_identifier(&control, std::nullopt);
  EXPECT_EQ(control.objectName(), QStringLiteral("inner")) << "no identifier leaves the inner one";
  set_optional_identifier(&control, QStringLiteral("morva.parity.x"));
  EXPECT_EQ(control.objectName(), QStringLiteral("morva.parity.x"));
}

}  // namespace
}  // namespace morva::app::model
