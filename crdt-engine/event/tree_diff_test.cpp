#include "sevo/event/tree_diff.h"

#include <gtest/gtest.h>

#include "sevo/event/value_or_handler.h"

namespace sevo {
namespace {

TEST(TreeParentIdTest, OpParentsAndTheIdsTheyStandFor) {
  EXPECT_EQ(tree_parent_from_op(std::nullopt), TreeParentId::root());
  EXPECT_EQ(tree_parent_from_op(kDeletedTreeRoot), TreeParentId::deleted());
  EXPECT_EQ(tree_parent_from_op(TreeID{3, 4}), TreeParentId::node(TreeID{3, 4}));
  EXPECT_EQ(tree_parent_tree_id(TreeParentId::root()), std::nullopt);
  EXPECT_EQ(tree_parent_tree_id(TreeParentId::deleted()), kDeletedTreeRoot);
  EXPECT_EQ(tree_parent_tree_id(TreeParentId::node(TreeID{3, 4})), (TreeID{3, 4}));
}

TEST(TreeEventActionTest, EqualityLooksOnlyAtTheFieldsOfItsKind) {
  FractionalIndex p = FractionalIndex::from_bytes({0x80});
  TreeEventAction d1 = TreeEventAction::del(TreeParentId::root(), 2);
  TreeEventAction d2 = TreeEventAction::del(TreeParentId::root(), 2);
  d2.index = 9;  // not part of a delete
  EXPECT_EQ(d1, d2);
  EXPECT_NE(TreeEventAction::create(TreeParentId::root(), 0, p), TreeEventAction::create(TreeParentId::root(), 1, p));
  EXPECT_NE(TreeEventAction::move(TreeParentId::root(), 0, p, TreeParentId::root(), 1),
            TreeEventAction::move(TreeParentId::root(), 0, p, TreeParentId::deleted(), 1));
}

class NamedHandler : public ChildHandler {
 public:
  explicit NamedHandler(ContainerID id) : id_(std::move(id)) {}
  const ContainerID& id() const override { return id_; }

 private:
  ContainerID id_;
};

TEST(ValueOrHandlerTest, HandlersCompareByTheirContainer) {
  ContainerID c = ContainerID::normal(1, 2, ContainerType::Map);
  ValueOrHandler h1(std::make_shared<NamedHandler>(c)), h2(std::make_shared<NamedHandler>(c));
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(h1.to_value(), SevoValue(c));
  EXPECT_NE(h1, ValueOrHandler(SevoValue(c)));  // a handler is not the bare id
  EXPECT_EQ(ValueOrHandler(SevoValue(1)), ValueOrHandler(SevoValue(1)));
  EXPECT_EQ(ValueOrHandler(SevoValue(1)).handler(), nullptr);
}

}  // namespace
}  // namespace sevo
