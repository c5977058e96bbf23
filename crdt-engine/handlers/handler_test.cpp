#include "sevo/handlers/handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <cmath>
#include <limits>

#include "test_doc.h"

namespace sevo {
namespace {

using testing::TestDoc;
constexpr PeerID kMaxPeer = std::numeric_limits<PeerID>::max();

TEST(HandlerModel, DetachedHandlersAnswerThePlaceholderIdAndTheirTexts) {
  struct Case {
    ContainerType kind;
    const char* debug;
  };
  std::vector<Case> cases = {
      {ContainerType::Text, "TextHandler(Unattached)"},
      {ContainerType::Map, "MapHandler Detached"},
      {ContainerType::List, "ListHandler Detached"},
      {ContainerType::MovableList, "MovableListHandler cid:0@18446744073709551615:MovableList"},
      {ContainerType::Tree, "TreeHandler Detached"},
      {ContainerType::Counter, "CounterHandler Detached"},
  };
  for (const Case& c : cases) {
    auto h = Handler::new_detached(c.kind);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->id(), ContainerID::normal(kMaxPeer, 0, c.kind));
    EXPECT_EQ(h->c_type(), c.kind);
    EXPECT_EQ(h->debug(), c.debug);
    EXPECT_FALSE(h->is_deleted());
    EXPECT_EQ(h->doc(), nullptr);
    EXPECT_FALSE(h->get_attached().has_value());
  }
  auto unknown = Handler::new_detached(ContainerType::unknown(7));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), SevoError::Kind::ArgErr);
}

TEST(HandlerModel, AttachedHandlersShareIndexParentAndKind) {
  TestDoc d;
  MapHandler root = d.map("root");
  Handler again = Handler::new_attached(ContainerID::root("root", ContainerType::Map), d.doc);
  EXPECT_EQ(again.as<MapHandler>()->basic().idx(), root.basic().idx());
  EXPECT_EQ(root.debug(), "MapHandler cid:root-root:Map");
  EXPECT_FALSE(root.basic().parent().has_value());
  EXPECT_EQ(Handler(root).get_attached(), Handler(root));
  EXPECT_EQ(MapHandler(root).get_attached()->basic(), root.basic());

  auto child = root.insert_container("c", Handler(ListHandler::new_detached()));
  ASSERT_TRUE(child);
  auto parent = child->as<ListHandler>()->basic().parent();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->id(), root.id());
  EXPECT_EQ(child->id(), ContainerID::normal(1, 0, ContainerType::List));

  // A container no op of this document created (an id read from outside)
  // has no known parent and counts as deleted.
  Handler stranger = Handler::new_attached(ContainerID::normal(99, 4, ContainerType::Text), d.doc);
  EXPECT_FALSE(stranger.as<TextHandler>()->basic().parent().has_value());
  EXPECT_TRUE(stranger.is_deleted());
  EXPECT_EQ(stranger.as<TextHandler>()->insert_unicode(0, "x").error().kind(), SevoError::Kind::ContainerDeleted);

  // Events form handlers of this layer for child containers.
  auto child_ref = d.doc->attached_handler(ContainerID::normal(1, 0, ContainerType::List));
  ASSERT_NE(child_ref, nullptr);
  const Handler* from_event = as_handler(ValueOrHandler(child_ref));
  ASSERT_NE(from_event, nullptr);
  EXPECT_NE(from_event->as<ListHandler>(), nullptr);

  Handler unknown = Handler::new_attached(ContainerID::root("u", ContainerType::unknown(9)), d.doc);
  EXPECT_EQ(unknown.c_type(), ContainerType::unknown(9));
  EXPECT_EQ(unknown.get_attached(), unknown);
  EXPECT_TRUE(unknown.clear());
  EXPECT_EQ(unknown.get_value(), SevoValue());
  EXPECT_EQ(d.recorded(), 1);  // only the child's insertion
}

TEST(HandlerModel, ContainerIdsNeverEnterPlainValues) {
  SevoValue id = SevoValue(ContainerID::root("x", ContainerType::Map));
  std::vector<std::pair<SevoValue, bool>> cases = {
      {SevoValue(), true},
      {SevoValue(std::vector<SevoValue>{}), true},
      {SevoValue(SevoMap{}), true},
      {SevoValue::map_from({{"a", SevoValue(1)}}), true},
      {id, false},
      {SevoValue(std::vector<SevoValue>{SevoValue(1), id}), false},
      {SevoValue::map_from({{"k", SevoValue(std::vector<SevoValue>{id})}}), false},
  };
  for (const auto& [value, ok] : cases) {
    auto r = ensure_no_regular_container_value(value);
    EXPECT_EQ(r.has_value(), ok) << debug_value(value);
    if (!r) {
      EXPECT_EQ(r.error().message(),
                "Invalid argument (Cannot use a SevoValue::Container as a regular value. To create a child container, "
                "use insert_container/set_container, or ensure_mergeable_* on maps for mergeable children)");
    }
  }
}

TEST(HandlerModel, EditsOfADocumentShownAtAnEarlierVersion) {
  TestDoc d;
  d.doc->set_detached(true);
  auto refused = d.map("m").insert("a", SevoValue(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Auto commit has not started. The doc is readonly when detached and detached editing is not enabled.");
  EXPECT_EQ(d.recorded(), 0);
  EXPECT_FALSE(d.text("t").insert_utf16(0, "x"));

  d.doc->config().editable_detached_mode->store(true);
  ASSERT_TRUE(d.map("m").insert("a", SevoValue(1)));
  EXPECT_EQ(d.map("m").get("a"), SevoValue(1));
}

TEST(HandlerModel, EditsOfADeletedContainerAreRefused) {
  TestDoc d;
  MapHandler root = d.map("root");
  auto child = root.insert_container("c", Handler(MapHandler::new_detached()));
  ASSERT_TRUE(child);
  ASSERT_TRUE(root.delete_("c"));
  EXPECT_TRUE(child->is_deleted());
  auto r = child->as<MapHandler>()->insert("x", SevoValue(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "The container cid:0@1:Map is deleted. You cannot apply the op on a deleted container.");
}

TEST(EngineErrors, DisplayTexts) {
  std::vector<std::pair<SevoError, std::string>> cases = {
      {out_of_bound(5, 3), ""},
      {SevoError::end_index_less_than_start_index(3, 2), "The end index cannot be less than the start index"},
      {SevoError::utf8_in_unicode_code_point(2),
       "Cannot insert or delete utf-8 in the middle of the codepoint in Unicode"},
      {SevoError::utf16_in_unicode_code_point(2),
       "Cannot insert or delete utf-16 in the middle of the codepoint in Unicode"},
      {SevoError::misuse_detached_container("inner_state"),
       "The given method (inner_state) is not allowed when the container is detached. You should insert the "
       "container to the doc first."},
      {SevoError::auto_commit_not_started(),
       "Auto commit has not started. The doc is readonly when detached and detached editing is not enabled."},
      {SevoError::arg_err("x"), "Invalid argument (x)"},
      {SevoError::not_implemented("`apply_delta` on a detached text container"),
       "Not implemented: `apply_delta` on a detached text container"},
      {SevoError::style_config_missing(InternalString("size")),
       "Style configuration missing for \"(InternalString(\"size\"))\". Please provide the style configuration using `configTextStyle` "
       "on your Sevo doc."},
      {SevoError::tree_error(SevoTreeError::cyclic_move_error()),
       "Movable Tree Error: `Cycle move` occurs when moving tree nodes."},
      {SevoError::tree_error(SevoTreeError::index_out_of_bound(2, 5)),
       "Movable Tree Error: The index(5) should be <= the length of children (2)"},
      {SevoError::tree_error(SevoTreeError::tree_node_not_exist(TreeID{7, 3})),
       "Movable Tree Error: TreeID 3@7 doesn't exist"},
  };
  for (const auto& [error, text] : cases) {
    if (text.empty()) {
      EXPECT_EQ(error.message().rfind("Index out of bound. The given pos is 5, but the length is 3. Position: ", 0), 0u)
          << error.message();
    } else {
      EXPECT_EQ(error.message(), text);
    }
  }
}

TEST(CounterHandler, DetachedAndAttachedAmounts) {
  CounterHandler detached = CounterHandler::new_detached();
  EXPECT_EQ(detached.get_value(), SevoValue(0.0));
  ASSERT_TRUE(detached.increment(2.5));
  ASSERT_TRUE(detached.decrement(1));
  EXPECT_EQ(detached.get_value(), SevoValue(1.5));
  ASSERT_TRUE(detached.clear());
  EXPECT_EQ(detached.get_value(), SevoValue(0.0));

  TestDoc d;
  CounterHandler c = d.counter("c");
  ASSERT_TRUE(c.increment(1.5));
  ASSERT_TRUE(c.decrement(3));
  ASSERT_TRUE(c.clear());
  EXPECT_EQ(c.get_value(), SevoValue(0.0));
  std::vector<double> amounts;
  for (const EventHint& h : d.hints(c.basic().idx())) amounts.push_back(std::get<EventHint::Counter>(h.v).amount);
  EXPECT_EQ(amounts, (std::vector<double>{1.5, -3, 1.5}));
}

TEST(CounterHandler, NonFiniteAmountsAreRefusedAndChangeNothing) {
  TestDoc d;
  CounterHandler c = d.counter("c");
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(c.increment(bad));
    EXPECT_FALSE(c.decrement(bad));
    EXPECT_FALSE(CounterHandler::new_detached().increment(bad));
  }
  EXPECT_EQ(d.recorded(), 0);
}

TEST(CounterHandler, AttachCopiesTheValue) {
  TestDoc d;
  CounterHandler detached = CounterHandler::new_detached();
  ASSERT_TRUE(detached.increment(4));
  auto attached = d.map("m").insert_container("n", Handler(detached));
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->get_value(), SevoValue(4.0));
  EXPECT_EQ(detached.get_attached()->basic(), attached->as<CounterHandler>()->basic());
  ASSERT_TRUE(detached.increment(1));
  EXPECT_EQ(attached->get_value(), SevoValue(4.0));
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

using testing::TestDoc;

// The generic handler answers for the kind it holds: a copy shares the
// detached value, and after attaching, every copy of the detached handler
// finds the attached one while still belonging to no document itself.
TEST(HandlerDispatch, CopiesShareTheDetachedValueAndFindTheAttachedOne) {
  struct Case {
    ContainerType kind;
    std::function<void(const Handler&)> fill;
  };
  const Case cases[] = {
      {ContainerType::Text, [](const Handler& h) { ASSERT_TRUE(h.as<TextHandler>()->insert_unicode(0, "hi")); }},
      {ContainerType::Map, [](const Handler& h) { ASSERT_TRUE(h.as<MapHandler>()->insert("a", SevoValue(1))); }},
      {ContainerType::List, [](const Handler& h) { ASSERT_TRUE(h.as<ListHandler>()->push(SevoValue(1))); }},
      {ContainerType::MovableList,
       [](const Handler& h) { ASSERT_TRUE(h.as<MovableListHandler>()->push(SevoValue(1))); }},
      {ContainerType::Tree, [](const Handler& h) { ASSERT_TRUE(h.as<TreeHandler>()->create(TreeParentId::root())); }},
      {ContainerType::Counter, [](const Handler& h) { ASSERT_TRUE(h.as<CounterHandler>()->increment(2)); }},
  };
  TestDoc d;
  MapHandler root = d.map("root");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.to_string());
    Handler detached = *Handler::new_detached(c.kind);
    Handler copy = detached;
    c.fill(copy);  // seen through the first handler too
    EXPECT_EQ(detached.get_value(), copy.get_value());
    EXPECT_NE(detached.get_value(), c.kind.default_value());

    auto attached = root.insert_container(c.kind.to_string(), detached);
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->doc(), d.doc);
    EXPECT_EQ(attached->c_type(), c.kind);
    EXPECT_EQ(attached->get_value().kind(), detached.get_value().kind());
    EXPECT_EQ(copy.doc(), nullptr);
    ASSERT_TRUE(copy.get_attached());
    EXPECT_EQ(copy.get_attached()->id(), attached->id());
    EXPECT_EQ(attached->get_attached(), *attached);
  }
}

TEST(HandlerDispatch, DeepValuesOfLeafKindsAreTheirValues) {
  TestDoc d;
  ASSERT_TRUE(d.text("t").insert_unicode(0, "abc"));
  ASSERT_TRUE(d.counter("c").increment(3));
  for (const Handler& h : {Handler(d.text("t")), Handler(d.counter("c")), Handler(TextHandler::new_detached())}) {
    EXPECT_EQ(h.get_deep_value(), h.get_value());
  }
}

}  // namespace
}  // namespace sevo
