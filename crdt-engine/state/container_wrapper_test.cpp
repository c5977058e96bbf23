#include "sevo/state/container_wrapper.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

using support::Bytes;

struct Ctx {
  SharedArena arena;
  Configure config;
  DecodeContext of(const ContainerID& id) { return DecodeContext{arena.register_container(id), &config, 7}; }
};

SharedBytes bytes_of(std::initializer_list<uint8_t> b) { return SharedBytes(Bytes(b)); }

SharedBytes with_body(Bytes header, const Bytes& body) {
  header.insert(header.end(), body.begin(), body.end());
  return SharedBytes(std::move(header));
}

Bytes text_value(std::string_view s) {
  Bytes b;
  support::write_uleb(b, s.size());
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

TEST(ContainerWrapperTest, MalformedHeadersFail) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"kind only", {0x02}},
      {"depth never ends", {0x02, 0x80, 0x80}},
      {"tenth depth byte 2", {0x02, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x00}},
      {"missing flag", {0x02, 0x01}},
      {"flag 2", {0x02, 0x01, 0x02}},
      {"truncated parent", {0x02, 0x01, 0x01, 0x00, 0x05, 0x61}},
      {"parent variant 2", {0x02, 0x01, 0x01, 0x02}},
      {"parent name not utf8", {0x02, 0x01, 0x01, 0x00, 0x01, 0xff, 0x00}},
  };
  for (const Case& c : cases) {
    auto w = ContainerWrapper::try_new_from_bytes(SharedBytes(c.bytes));
    ASSERT_FALSE(w) << c.name;
    EXPECT_EQ(w.error().message(), "Decode error: (Decode container state failed)") << c.name;
    EXPECT_FALSE(ContainerWrapper::decode_parent(c.bytes)) << c.name;
  }
}

TEST(ContainerWrapperTest, HeaderFieldsAreRead) {
  // Ten depth bytes ending in 1 are accepted.
  auto deep = ContainerWrapper::try_new_from_bytes(
      bytes_of({0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->depth(), size_t{1} << 63);

  auto text = ContainerWrapper::try_new_from_bytes(with_body({0x02, 0x01, 0x00}, text_value("hi")));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->kind(), ContainerType::Text);
  EXPECT_EQ(text->depth(), 1u);
  EXPECT_FALSE(text->parent());
  EXPECT_FALSE(text->is_decoded());
  EXPECT_TRUE(text->flushed());

  auto unknown = ContainerWrapper::try_new_from_bytes(bytes_of({0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->kind(), ContainerType::unknown(9));
  ASSERT_TRUE(unknown->parent());
  EXPECT_EQ(*unknown->parent(), ContainerID::normal(2, -1, ContainerType::Map));  // type byte 1 is Map here
}

TEST(ContainerWrapperTest, ParentIdIsWrittenInCompactForm) {
  Ctx ctx;
  ContainerID parent = ContainerID::root("a", ContainerType::Text);
  ContainerID child = ContainerID::normal(2, -1, ContainerType::Counter);
  ContainerIdx p = ctx.arena.register_container(parent);
  ContainerIdx c = ctx.arena.register_container(child);
  ctx.arena.set_parent(c, p);
  ContainerWrapper w(State::create(c, ctx.config, 1), ctx.arena);
  EXPECT_FALSE(w.flushed());
  SharedBytes out = w.encode();
  // kind 5, depth 2, flag, root, name "a", Text is 0 in the compact form; then the counter.
  Bytes want = {0x05, 0x02, 0x01, 0x00, 0x01, 0x61, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out.to_vec(), want);
  auto parsed = ContainerWrapper::decode_parent(out.view());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, std::optional<ContainerID>(parent));

  ContainerIdx n = ctx.arena.register_container(ContainerID::normal(3, -1, ContainerType::Map));
  ctx.arena.set_parent(n, c);
  Bytes normal = ContainerWrapper(State::create(n, ctx.config, 1), ctx.arena).encode().to_vec();
  // Normal parent: variant 1, peer 2, counter -1 zigzagged to 1, Counter type 5.
  EXPECT_EQ(Bytes(normal.begin() + 2, normal.begin() + 7), (Bytes{0x01, 0x01, 0x02, 0x01, 0x05}));
}

TEST(ContainerWrapperTest, ValueReadsLeaveTheStateEncoded) {
  Ctx ctx;
  ContainerID id = ContainerID::root("t", ContainerType::Text);
  // h, e-acute, l, l, o and one emoji: 6 scalars, 10 bytes, 7 UTF-16 units.
  SharedBytes bytes = with_body({0x02, 0x01, 0x00}, text_value("h\xC3\xA9llo\xF0\x9F\x98\x80"));
  auto w = ContainerWrapper::try_new_from_bytes(bytes);
  ASSERT_TRUE(w);
  auto dc = ctx.of(id);
  auto peek = w->peek_value(dc);
  ASSERT_TRUE(peek);
  EXPECT_FALSE(w->is_value_decoded());
  EXPECT_EQ(w->text_unicode_len(dc), 6u);
  EXPECT_EQ(w->text_utf8_len(dc), 10u);
  EXPECT_EQ(w->text_utf16_len(dc), 7u);
  EXPECT_TRUE(w->is_value_decoded());
  EXPECT_FALSE(w->is_decoded());
  EXPECT_TRUE(w->flushed());
  EXPECT_EQ(w->encode().to_vec(), bytes.to_vec());
  EXPECT_FALSE(w->map_len(dc));
}

TEST(ContainerWrapperTest, LazyMapAndListReads) {
  Ctx ctx;
  Bytes map_body;
  support::write_uleb(map_body, 2);
  for (const char* key : {"b", "a"}) {
    Bytes k = text_value(key);
    map_body.insert(map_body.end(), k.begin(), k.end());
    SevoValue(std::string(key) + "!").write_compact(map_body);
  }
  auto map = ContainerWrapper::try_new_from_bytes(with_body({0x00, 0x01, 0x00}, map_body));
  ASSERT_TRUE(map);
  auto mc = ctx.of(ContainerID::root("m", ContainerType::Map));
  auto keys = map->map_keys(mc);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], InternalString("a"));
  EXPECT_EQ(keys[1], InternalString("b"));
  EXPECT_EQ(map->map_get(mc, "b"), std::optional<SevoValue>(SevoValue("b!")));
  EXPECT_EQ(map->map_get(mc, "c"), std::nullopt);
  EXPECT_EQ(map->list_len(mc), 0u);
  EXPECT_FALSE(map->is_decoded());

  Bytes list_body;
  support::write_uleb(list_body, 3);
  for (int i = 0; i < 3; ++i) SevoValue(i).write_compact(list_body);
  auto list = ContainerWrapper::try_new_from_bytes(with_body({0x01, 0x01, 0x00}, list_body));
  ASSERT_TRUE(list);
  auto lc = ctx.of(ContainerID::root("l", ContainerType::List));
  EXPECT_EQ(list->list_len(lc), 3u);
  EXPECT_EQ(list->list_get(lc, 2), std::optional<SevoValue>(SevoValue(2)));
  EXPECT_EQ(list->list_get(lc, 3), std::nullopt);
  EXPECT_FALSE(list->is_decoded());
  EXPECT_EQ(list->text_unicode_len(lc), std::nullopt);
}

TEST(ContainerWrapperTest, CounterValueParts) {
  Ctx ctx;
  auto dc = ctx.of(ContainerID::root("c", ContainerType::Counter));
  auto empty = ContainerWrapper::try_new_from_bytes(bytes_of({0x05, 0x01, 0x00}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->try_get_value(dc), SevoValue(0.0));

  auto bad = ContainerWrapper::try_new_from_bytes(bytes_of({0x05, 0x01, 0x00, 1, 2, 3, 4}));
  ASSERT_TRUE(bad);
  auto v = bad->try_get_value(dc);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "Decode error: (Decode counter value failed)");
  EXPECT_FALSE(bad->peek_value(dc));
  EXPECT_FALSE(bad->is_value_decoded());
  EXPECT_FALSE(bad->get_state_mut(dc));
  EXPECT_TRUE(bad->flushed());
}

TEST(ContainerWrapperTest, MutableAccessReencodes) {
  Ctx ctx;
  ContainerID id = ContainerID::root("c", ContainerType::Counter);
  auto dc = ctx.of(id);
  Bytes two_and_half = {0x05, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x04, 0x40};
  auto w = ContainerWrapper::try_new_from_bytes(SharedBytes(two_and_half));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->try_get_value(dc), SevoValue(2.5));
  auto state = w->get_state_mut(dc);
  ASSERT_TRUE(state);
  EXPECT_FALSE(w->flushed());
  ASSERT_TRUE((*state)->base().apply_diff(StateDiff(CounterDiff{1.0}), ApplyContext{}));
  Bytes three_and_half = {0x05, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x0c, 0x40};
  EXPECT_EQ(w->encode().to_vec(), three_and_half);
}

TEST(ContainerWrapperTest, UnknownKindKeepsItsBody) {
  Ctx ctx;
  ContainerID id = ContainerID::root("u", ContainerType::unknown(9));
  Bytes stored = {0x09, 0x01, 0x00, 0xde, 0xad, 0xbe, 0xef};
  auto w = ContainerWrapper::try_new_from_bytes(SharedBytes(stored));
  ASSERT_TRUE(w);
  auto dc = ctx.of(id);
  EXPECT_EQ(w->try_get_value(dc), SevoValue());
  ASSERT_TRUE(w->get_state_mut(dc));
  EXPECT_TRUE(w->is_decoded());
  EXPECT_EQ(w->try_get_value(dc), SevoValue());
  EXPECT_EQ(w->encode().to_vec(), stored);
  EXPECT_FALSE(w->is_known_empty());
}

TEST(ContainerWrapperTest, TreeDecodesOnFirstValueRead) {
  Ctx ctx;
  ContainerID id = ContainerID::root("tree", ContainerType::Tree);
  auto dc = ctx.of(id);
  ContainerWrapper fresh(State::create(dc.idx, ctx.config, 7), ctx.arena);
  auto w = ContainerWrapper::try_new_from_bytes(fresh.encode());
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->is_decoded());
  EXPECT_EQ(w->try_get_value(dc), SevoValue(std::vector<SevoValue>{}));
  EXPECT_TRUE(w->is_decoded());
  EXPECT_TRUE(w->flushed());
}

TEST(ContainerWrapperTest, AForkedStateIsIndependent) {
  Ctx ctx;
  ContainerIdx idx = ctx.arena.register_container(ContainerID::root("m", ContainerType::Map));
  State state = State::create(idx, ctx.config, 1);
  state.as<MapState>()->insert(InternalString("a"), MapValue{SevoValue(1), 1, 1});
  State copy = state.fork(ctx.config);
  copy.as<MapState>()->insert(InternalString("b"), MapValue{SevoValue(2), 2, 1});
  EXPECT_EQ(state.get_value(), SevoValue::map_from({{"a", SevoValue(1)}}));
  EXPECT_EQ(copy.get_value(), SevoValue::map_from({{"a", SevoValue(1)}, {"b", SevoValue(2)}}));
  State unknown = State::create(ContainerIdx::from_index_and_type(3, ContainerType::unknown(9)), ctx.config, 1);
  EXPECT_TRUE(unknown.is_unknown());
  EXPECT_FALSE(unknown.is_empty());
  EXPECT_TRUE(unknown.fork(ctx.config).is_unknown());
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

TEST(StateDispatch, CounterDiffsAddAndEmptinessFollowsTheKind) {
  SharedArena arena;
  Configure config;
  auto create = [&](const char* name, ContainerType kind) {
    return State::create(arena.register_container(ContainerID::root(name, kind)), config, 1);
  };
  State counter = create("c", ContainerType::Counter);
  EXPECT_FALSE(counter.is_empty());  // not even at 0
  for (double inc : {2.5, -1.0}) ASSERT_TRUE(counter.apply_diff(StateDiff(CounterDiff{inc}), ApplyContext{}));
  EXPECT_EQ(counter.get_value(), SevoValue(1.5));

  State tenths = create("t", ContainerType::Counter);
  double sum = 0;
  for (int i = 0; i < 10; ++i) {
    sum += 0.1;
    ASSERT_TRUE(tenths.apply_diff(StateDiff(CounterDiff{0.1}), ApplyContext{}));
  }
  EXPECT_EQ(tenths.get_value(), SevoValue(sum));  // the floating-point sum, not 1.0
  EXPECT_NE(sum, 1.0);

  // Variant order, type code and declared order are three different numberings.
  struct Kind {
    ContainerType kind;
    size_t variant;
  };
  const Kind kinds[] = {{ContainerType::List, 0}, {ContainerType::MovableList, 1}, {ContainerType::Map, 2},
                        {ContainerType::Text, 3}, {ContainerType::Tree, 4}, {ContainerType::Counter, 5}};
  for (const Kind& k : kinds) {
    EXPECT_EQ(state_variant_index(k.kind), k.variant) << k.kind;
    State s = create("e", k.kind);
    EXPECT_EQ(s.variant_index(), k.variant) << k.kind;
    EXPECT_EQ(s.is_empty(), k.kind != ContainerType::Counter) << k.kind;
  }
  State unknown = create("u", ContainerType::unknown(9));
  EXPECT_FALSE(unknown.is_empty());
  EXPECT_EQ(unknown.variant_index(), state_variant_index(ContainerType::unknown(9)));
  EXPECT_FALSE(unknown.apply_diff(StateDiff(CounterDiff{1}), ApplyContext{}));
}

}  // namespace
}  // namespace sevo
