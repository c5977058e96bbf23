#include "morva/app/model/filters/filter_defaults.h"

#include <gtest/gtest.h>

namespace morva::app::model {
namespace {

FilterNode cond(std::string prop, FilterOp op, std::optional<FilterValue> v) {
  return FilterNode::cond({"c", std::move(prop), op, std::move(v)});
}
FilterValue val(PropValue v) { return FilterValue{std::move(v)}; }

TEST(FilterDefaults, EqualityConditionsUnderAndGroups) {
  FilterGroup g{"g", FilterLogic::and_,
                {cond("a", FilterOp::eq, val(PropValue::string("x"))),
                 FilterNode::group({"o", FilterLogic::or_, {cond("b", FilterOp::eq, val(PropValue::string("y")))}}),
                 cond("title", FilterOp::eq, val(PropValue::string("t"))),
                 cond("c", FilterOp::eq, val(PropValue::string(""))), cond("d", FilterOp::eq, val(PropValue::list({}))),
                 cond("e", FilterOp::eq, FilterValue{RelativeDate{0}}), cond("f", FilterOp::eq, val(PropValue::number(0))),
                 cond("g", FilterOp::eq, val(PropValue::boolean(false))),
                 cond("h", FilterOp::contains, val(PropValue::string("z"))),
                 cond("a", FilterOp::eq, val(PropValue::string("later")))}};
  std::map<std::string, PropValue> out;
  filterDefaultValues(FilterNode::group(g), out);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(out.at("a"), PropValue::string("later"));
  EXPECT_EQ(out.at("f"), PropValue::number(0));
  EXPECT_EQ(out.at("g"), PropValue::boolean(false));

  std::map<std::string, PropValue> none;
  filterDefaultValues(FilterNode::group({"o", FilterLogic::or_, {cond("a", FilterOp::eq, val(PropValue::string("x")))}}),
                      none);
  EXPECT_TRUE(none.empty());
}

TEST(FilterDefaults, OptionColumns) {
  PropertyDef p;
  p.id = "st";
  p.options = std::vector<SelectOption>{{"a", "A", OptionColor::red, {}}, {"b", "B", OptionColor::red, {}},
                                        {"a", "A2", OptionColor::red, {}}};
  std::vector<PreviewPage> rows(4);
  rows[0].values["st"] = PropValue::string("a");
  rows[1].values["st"] = PropValue::string("gone");
  rows[2].values["st"] = PropValue::list({"b"});
  rows[3].values["st"] = PropValue::string("b");
  auto cols = optionColumns(rows, p);
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_TRUE(cols[0].rows.empty());
  EXPECT_EQ(cols[1].rows, std::vector<const PreviewPage*>{&rows[3]});
  EXPECT_EQ(cols[2].rows, std::vector<const PreviewPage*>{&rows[0]});
  EXPECT_FALSE(cols[3].option);
  EXPECT_EQ(cols[3].rows, (std::vector<const PreviewPage*>{&rows[1], &rows[2]}));
  PropertyDef bare;
  bare.id = "st";
  EXPECT_EQ(optionColumns(rows, bare).size(), 1u);
}

}  // namespace
}  // namespace morva::app::model
