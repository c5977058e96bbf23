#include "morva/codecs/body/record_identifiers.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace morva::codecs::record_ids {
namespace {

namespace json = support::json;

enum class Direction { kAsc, kDesc };

// A plain enumeration declared from a table reads its names exactly and
// lists them in table order when it refuses one.
TEST(RecordIdentifiers, TablesDriveExactErrors) {
  static const json::NameEnum<Direction> sort("RowSortDirection", {{kRowSortDirectionVariants[0], Direction::kAsc},
                                                                   {kRowSortDirectionVariants[1], Direction::kDesc}});
  json::TextSource ok("\"desc\"", json::kSyncRecords);
  Direction d = Direction::kAsc;
  ASSERT_TRUE(sort.read(ok, d).has_value());
  EXPECT_EQ(d, Direction::kDesc);
  json::TextSource caps("\"DESC\"", json::kSyncRecords);
  auto refused = sort.read(caps, d);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "unknown variant `DESC`, expected `asc` or `desc`");

  EXPECT_EQ(json::unknown_variant("x", json::name_list(kRowFilterOperatorVariants)).message(),
            "unknown variant `x`, expected one of `eq`, `neq`, `contains`, `notContains`, `empty`, `notEmpty`, "
            "`gt`, `lt`, `gte`, `lte`");
  EXPECT_EQ(json::untagged_mismatch(kNoteCatalogMutationName).message(),
            "data did not match any variant of untagged enum NoteCatalogMutation");
}

}  // namespace
}  // namespace morva::codecs::record_ids
