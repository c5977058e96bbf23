// The displayed texts of the compatibility error, as the editor receives them.
#include "morva/crdt/compat_error.h"

#include <gtest/gtest.h>

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;

TEST(CompatError, DisplayTexts) {
  struct Case {
    E error;
    const char* text;
  };
  const Case cases[] = {
      {E::body(sevo_body::SevoBodyError::invalid_block_uuid("x")), "invalid block UUID `x`"},
      {E::unknown_block_handle("h1"), "sevo textkit: unknown block handle `h1`"},
      {E::not_editable_block_handle("h1"), "sevo textkit: `h1` is not an editable block handle"},
      {E::stale_state_vector(), "sevo textkit: stale state vector"},
      {E::stale_revision(), "sevo textkit: stale revision"},
      {E::incomplete_expectation(), "sevo textkit: expected state vector and revision must be supplied together"},
      {E::invalid_projection_bounds(), "sevo textkit: invalid projection bounds"},
      {E::invalid_rich_edit("r"), "sevo textkit: invalid rich edit `r`"},
      {E::unsupported_rich_edit("r"), "sevo textkit: unsupported rich edit `r` in the fast Sevo adapter"},
      {E::malformed_persisted_marks("EOF while parsing a value at line 1 column 0"),
       "sevo textkit: malformed persisted marks: EOF while parsing a value at line 1 column 0"},
      {E::invalid_structural_history_token(), "sevo textkit: invalid structural history token"},
      {E::structural_history_token_consumed(), "sevo textkit: structural history token has already been consumed"},
      {E::structural_history_mismatch(), "sevo textkit: structural history no longer matches this document"},
      {E::message("free"), "sevo textkit: free"},
      {E::schema_content_mismatch("doc"), "sevo textkit: children do not match schema-v1 content expression for doc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(CompatError, InterfaceMessageKeepsTheBodyTextBehindThePrefix) {
  EXPECT_EQ(compat_error_message(E::body(sevo_body::SevoBodyError{"sibling range overflows"})),
            "Sevo TextKit compatibility error: sibling range overflows");
  EXPECT_EQ(compat_error_message(E::stale_revision()),
            "Sevo TextKit compatibility error: sevo textkit: stale revision");
}

TEST(CompatError, BatchStopsAtTheFirstFailure) {
  int calls = 0;
  auto project = [&](const int& n) -> CompatResult<int> {
    ++calls;
    if (n == 2) return support::fail(E::invalid_projection_bounds());
    return n * 10;
  };
  auto failed = each_or_first_error(std::vector<int>{1, 2, 3}, project);
  EXPECT_EQ(failed.error(), E::invalid_projection_bounds());
  EXPECT_EQ(calls, 2);  // the third request is never projected
  EXPECT_EQ(*each_or_first_error(std::vector<int>{1, 3}, project), (std::vector<int>{10, 30}));
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
