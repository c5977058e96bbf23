#include "morva/app/model/types/localizer.h"

#include <gtest/gtest.h>

#include <map>

namespace morva::app::model {
namespace {

// A table of fixed texts; keys it lacks answer with themselves.
class TableLocalizer : public Localizer {
 public:
  explicit TableLocalizer(std::map<std::string, std::string, std::less<>> table) : table_(std::move(table)) {}
  AppLanguage language() const override { return AppLanguage::de; }
  std::string string(std::string_view key) const override {
    auto it = table_.find(key);
    return it == table_.end() ? std::string(key) : it->second;
  }
  std::string format(std::string_view key, int64_t) const override { return string(key); }
  std::string formatText(std::string_view key, std::string_view) const override { return string(key); }

 private:
  std::map<std::string, std::string, std::less<>> table_;
};

TEST(Localizer, FormatTextsFillsPlaceholdersInOrderOrByNumber) {
  const TableLocalizer l10n({{"seq", "%@ then %@"},
                             {"num", "%2$@ before %1$@"},
                             {"mixed", "100% of %1$@ and %@"},
                             {"short", "%@/%@/%@"},
                             {"plain", "no placeholder"}});
  struct Case {
    const char* key;
    std::vector<std::string> values;
    const char* expected;
  };
  const Case cases[] = {
      {"seq", {"a", "b"}, "a then b"},
      {"num", {"a", "b"}, "b before a"},
      {"mixed", {"x", "y"}, "100% of x and x"},
      {"short", {"1"}, "1//"},
      {"num", {"%@", "%1$@"}, "%1$@ before %@"},  // values are not read again
      {"plain", {"a"}, "no placeholder"},
      {"missing", {"a"}, "missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(l10n.formatTexts(c.key, c.values), c.expected) << c.key;
}

}  // namespace
}  // namespace morva::app::model
