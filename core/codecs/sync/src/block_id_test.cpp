#include "morva/codecs/sync/block_id.h"

#include <gtest/gtest.h>

namespace morva::codecs {
namespace {

TEST(BlockIdText, AcceptedFormsGiveTheCanonicalText) {
  const std::string canonical = "0190f5a2-7c3e-7abc-8def-0123456789ab";
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  const std::pair<std::string, std::string> ok[] = {
      {canonical, canonical},
      {"0190F5A2-7C3E-7ABC-8DEF-0123456789AB", canonical},
      {"{0190f5a2-7c3e-7abc-8def-0123456789ab}", canonical},
      {"urn:uuid:0190f5a2-7C3E-7abc-8def-0123456789ab", canonical},
      {"0190f5a27c3e7abc8def0123456789ab", canonical},
      {"00000000000000000000000000000000", nil},
      {"{00000000-0000-0000-0000-000000000000}", nil},
      {"urn:uuid:00000000-0000-0000-0000-000000000000", nil},
  };
  for (const auto& [in, out] : ok) {
    auto r = parse_block_id(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, out);
  }
}

TEST(BlockIdText, OtherTextsFailWithTheWholeInput) {
  for (std::string bad : {"URN:UUID:0190f5a2-7c3e-7abc-8def-0123456789ab", "urn:uuid:0190f5a27c3e7abc8def0123456789ab",
                          "{0190f5a27c3e7abc8def0123456789ab}", "0190f5a27-c3e-7abc-8def-0123456789ab",
                          "0190f5a2-7c3e-7abc-8def-0123456789a-", "0190f5a2-7c3e-7abc-8def-0123456789ag",
                          "(0190f5a2-7c3e-7abc-8def-0123456789ab)", " 0190f5a2-7c3e-7abc-8def-0123456789ab",
                          "0190f5a2-7c3e-7abc-8def-0123456789ab\n", ""}) {
    auto r = parse_block_id(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text, bad);
    EXPECT_EQ(r.error().display(), "invalid block UUID `" + bad + "`");
  }
}

}  // namespace
}  // namespace morva::codecs
