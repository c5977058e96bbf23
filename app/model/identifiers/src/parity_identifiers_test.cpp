#include "morva/app/model/identifiers/parity_identifiers.h"

#include <gtest/gtest.h>

namespace morva::app::model {
namespace {

TEST(ParityIdentifiers, ComponentKeepsLettersDigitsAndThreeMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"Neue Seite", "Neue_Seite"},
      {"a/b c", "a_b_c"},
      {"", ""},
      {"Größe-1_x.y", "Größe-1_x.y"},
      {"e\xCC\x81", "e\xCC\x81"},         // a combining mark stays
      {"\xF0\x9F\x98\x80!", "__"},        // emoji and "!" become one "_" each
      {"a\xFF" "b", "a_b"},               // a byte that is not UTF-8
      {"#(1):\t", "__1___"},
      {"fileMenu(_:)", "fileMenu____"},  // one "_" per scalar, the kept "_" included
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parityIdentifierComponent(in), out) << in;
  EXPECT_EQ(parityBlockControlIdentifier("blk 1/2", "context.configure"),
            "morva.parity.block-control.blk_1_2.context.configure");
}

TEST(ParityIdentifiers, BuildersJoinComponentsWithFixedSeparators) {
  EXPECT_EQ(parityContextMenuIdentifier("navAreaMenu", "sidebar.newPage", 0),
            "morva.parity.context-menu.navAreaMenu.sidebar.newPage.0");
  EXPECT_EQ(parityContextMenuIdentifier("s", "", 3), "morva.parity.context-menu.s..3");
  // A full stop inside a component survives: scope a.b with entry c equals
  // scope a with entry b.c.
  EXPECT_EQ(parityContextMenuIdentifier("a.b", "c", 1), parityContextMenuIdentifier("a", "b.c", 1));
  EXPECT_EQ(parityFormatOptionIdentifier("textColor", "Rot/Orange"), "morva.parity.format.textColor.option.Rot_Orange");
}

}  // namespace
}  // namespace morva::app::model
