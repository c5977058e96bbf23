#include "morva/codecs/sync/list_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morva::codecs {
namespace {

struct Node {
  std::string name;
  std::vector<Node> children;
};
const std::string& name_of(const Node& n) { return n.name; }
const std::vector<Node>& children_of(const Node& n) { return n.children; }

std::vector<Node> kinds(std::initializer_list<const char*> names) {
  std::vector<Node> out;
  for (const char* n : names) out.push_back({n, {}});
  return out;
}

TEST(ListChecks, ColumnChildren) {
  const struct {
    std::vector<Node> children;
    bool columns;
  } cases[] = {
      {{}, true},
      {kinds({"column", "column"}), true},
      {kinds({"column", "paragraph"}), false},
      {kinds({"Column"}), false},
      {kinds({"columnList"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(all_column_children(c.children, name_of), c.columns);
}

TEST(ListChecks, HeaderRowInBothForms) {
  const struct {
    std::vector<Node> cells;
    bool header;
  } cases[] = {
      {{}, false},
      {kinds({"tableCell", "tableCell"}), false},
      {kinds({"tableCell", "tableHeader"}), true},
      {kinds({"paragraph", "TableHeader"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_header_cell(c.cells, name_of), c.header);

  std::vector<std::optional<Node>> sparse{std::nullopt, Node{"tableCell", {}}};
  EXPECT_FALSE(has_header_cell(sparse, name_of));
  sparse.push_back(Node{"tableHeader", {}});
  EXPECT_TRUE(has_header_cell(sparse, name_of));
}

TEST(ListChecks, NameAtAnyDepthOfABlockTree) {
  const std::vector<Node> tree{{"a", {{"b", {{"deep", {}}}}, {"c", {}}}}, {"d", {}}};
  EXPECT_TRUE(tree_has_name(tree, "a", name_of, children_of));
  EXPECT_TRUE(tree_has_name(tree, "deep", name_of, children_of));
  EXPECT_TRUE(tree_has_name(tree, "d", name_of, children_of));
  EXPECT_FALSE(tree_has_name(tree, "Deep", name_of, children_of));
  EXPECT_FALSE(tree_has_name(tree, "", name_of, children_of));
  EXPECT_FALSE(tree_has_name(tree, std::nullopt, name_of, children_of));
  EXPECT_FALSE(tree_has_name(std::vector<Node>{}, "a", name_of, children_of));

  // A chain far deeper than any call stack would take.
  std::vector<Node> chain{{"leaf", {}}};
  for (int i = 0; i < 100000; ++i) {
    std::vector<Node> parent;
    parent.push_back(Node{"n", std::move(chain)});
    chain = std::move(parent);
  }
  EXPECT_TRUE(tree_has_name(chain, "leaf", name_of, children_of));
  // Unwind the chain one level at a time; its destructor would recurse.
  while (!chain.empty()) {
    std::vector<Node> next = std::move(chain.front().children);
    chain = std::move(next);
  }
}

struct OptionRef {
  std::string propertyId;
  std::string optionId;
};

TEST(ListChecks, PropertyReferences) {
  auto id = [](const OptionRef& o) -> const std::string& { return o.propertyId; };
  auto option = [](const OptionRef& o) -> const std::string& { return o.optionId; };
  const std::set<std::string, std::less<>> ids{"p1", "p2"};
  const struct {
    std::vector<OptionRef> entries;
    std::set<std::string, std::less<>> ids;
    bool invalid;
  } cases[] = {
      {{}, ids, false},
      {{}, {}, false},
      {{{"p1", "o1"}, {"p2", "o2"}}, ids, false},
      {{{"p1", "o1"}, {"p3", "o2"}}, ids, true},
      {{{"P1", "o1"}}, ids, true},
      {{{"p1", ""}}, ids, true},
      {{{"p1", "o1"}}, {}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_invalid_property_reference(c.entries, c.ids, id, option), c.invalid);

  // The second part may be a list as well.
  struct ListRef {
    std::string propertyId;
    std::vector<std::string> values;
  };
  const std::vector<ListRef> lists{{"p1", {"x"}}, {"p2", {}}};
  auto list_id = [](const ListRef& r) -> const std::string& { return r.propertyId; };
  auto values = [](const ListRef& r) -> const std::vector<std::string>& { return r.values; };
  EXPECT_TRUE(has_invalid_property_reference(lists, ids, list_id, values));
  EXPECT_FALSE(has_invalid_property_reference(std::vector<ListRef>{lists[0]}, ids, list_id, values));
}

TEST(ListChecks, KeySearchFindsTheFirstMatch) {
  std::vector<OptionRef> records{{"a", "1"}, {"b", "2"}, {"b", "3"}};
  auto key = [](const OptionRef& o) -> const std::string& { return o.propertyId; };
  EXPECT_EQ(position_of_key(records, "b", key), 1u);
  EXPECT_EQ(position_of_key(records, "B", key), std::nullopt);
  EXPECT_TRUE(contains_key(records, "a", key));
  EXPECT_FALSE(contains_key(records, "", key));
  OptionRef* found = find_by_key(records, "b", key);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->optionId, "2");
  found->optionId = "changed";
  EXPECT_EQ(records[1].optionId, "changed");
  EXPECT_EQ(find_by_key(records, "z", key), nullptr);
  const auto& frozen = records;
  const OptionRef* seen = find_by_key(frozen, "a", key);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->optionId, "1");
}

TEST(ListChecks, RoomIdHoldsAnyText) {
  for (std::string_view text : {"", "vault:v", "nb:1", "db:x", "notes:n", "no prefix \xFF"}) {
    EXPECT_EQ(SevoRoomId(text).text(), text);
  }
  EXPECT_EQ(SevoRoomId("nb:1"), SevoRoomId(std::string("nb:1")));
  EXPECT_NE(SevoRoomId("nb:1"), SevoRoomId("NB:1"));
  EXPECT_EQ(SevoRoomId().text(), "");
}

}  // namespace
}  // namespace morva::codecs
