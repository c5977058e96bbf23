#include "sevo/common/container_id.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

const std::string kShake(kMergeablePrefix);        // "🤝:"
const std::string kParrot(kContainerValuePrefix);  // "🦜:"

TEST(ContainerTypeText, NamesAndCodes) {
  struct Case {
    const char* text;
    ContainerType want;
  };
  const Case cases[] = {
      {"Map", ContainerType::Map},
      {"map", ContainerType::Map},
      {"Unknown(0)", ContainerType::Map},
      {"Unknown(1)", ContainerType::List},
      {"movableList", ContainerType::MovableList},
      {"Counter", ContainerType::Counter},
      {"x(200)", ContainerType::unknown(200)},
      {"Unknown(7)", ContainerType::unknown(7)},
      {"(+5)", ContainerType::Counter},
  };
  for (const auto& c : cases) {
    auto t = ContainerType::parse(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(*t, c.want) << c.text;
  }
  EXPECT_EQ(ContainerType::unknown(7).to_string(), "Unknown(7)");
  EXPECT_EQ(ContainerType::MovableList.to_string(), "MovableList");
}

TEST(ContainerTypeText, RefusedTextsNameTheOptions) {
  for (const char* text : {"MAP", "Foo", "movablelist", "Unknown()", "Unknown(3", "Unknown(256)",
                           "Unknown(-1)", "Unknown(+)", "Unknown(1a)", ""}) {
    auto t = ContainerType::parse(text);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error().text(), "Unknown container type \"" + std::string(text) +
                                    "\". The valid options are Map|List|Text|Tree|MovableList.");
  }
  auto t = ContainerType::parse("Unknown3)");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "Decode error: (Invalid container type string \"Unknown3)\")");
}

TEST(ContainerTypeCodes, ByteCodeAndDeclaredIndexDiffer) {
  const std::pair<ContainerType, uint8_t> codes[] = {
      {ContainerType::Map, 0},  {ContainerType::List, 1},        {ContainerType::Text, 2},
      {ContainerType::Tree, 3}, {ContainerType::MovableList, 4}, {ContainerType::Counter, 5}};
  for (const auto& [type, code] : codes) {
    EXPECT_EQ(type.to_byte(), code);
    EXPECT_EQ(ContainerType::from_byte(code), type);
    EXPECT_EQ(ContainerType::from_declared_index(type.declared_index()), type);
  }
  EXPECT_EQ(ContainerType::Text.declared_index(), 0);
  EXPECT_EQ(ContainerType::from_byte(9), ContainerType::unknown(9));
  EXPECT_NE(ContainerType::unknown(9), ContainerType::unknown(10));
}

TEST(ContainerIdText, DisplayDebugAndParse) {
  auto page = ContainerID::root("page", ContainerType::Map);
  auto text = ContainerID::normal(12, 5, ContainerType::Text);
  EXPECT_EQ(page.to_string(), "cid:root-page:Map");
  EXPECT_EQ(text.to_string(), "cid:5@12:Text");
  EXPECT_EQ(page.debug(), "Root(\"page\" Map)");
  EXPECT_EQ(text.debug(), "Normal(Text 5@12)");

  struct Case {
    const char* text;
    std::optional<ContainerID> want;
  };
  const Case cases[] = {
      {"cid:root-page:Map", page},
      {"cid:root-a:b:Map", ContainerID::root("a:b", ContainerType::Map)},
      {"cid:5@12:Text", text},
      {"cid:-1@0:Unknown(9)", ContainerID::normal(0, -1, ContainerType::unknown(9))},
      {"cid:root-:Map", std::nullopt},
      {"cid:root-", std::nullopt},
      {"cid:root-page", std::nullopt},
      {"cid:5@12:Text:x", std::nullopt},
      {"cid:5@12", std::nullopt},
      {"cid:5@12:Nope", std::nullopt},
      {"root-page:Map", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainerID::parse(c.text), c.want) << c.text;
}

TEST(ContainerIdBytes, GoldenFormsRoundTrip) {
  auto page = ContainerID::root("page", ContainerType::Map);
  auto text = ContainerID::normal(1, 2, ContainerType::Text);
  support::Bytes page_bytes{0x80, 0x04, 'p', 'a', 'g', 'e'};
  support::Bytes text_bytes{0x02, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(page.to_bytes(), page_bytes);
  EXPECT_EQ(text.to_bytes(), text_bytes);
  EXPECT_EQ(ContainerID::try_from_bytes(page_bytes).value(), page);
  EXPECT_EQ(ContainerID::from_bytes(text_bytes), text);
  auto neg = ContainerID::normal(UINT64_MAX, -7, ContainerType::Counter);
  EXPECT_EQ(ContainerID::from_bytes(neg.to_bytes()), neg);
  auto odd = ContainerID::normal(3, 4, ContainerType::unknown(100));
  EXPECT_EQ(ContainerID::from_bytes(odd.to_bytes()), odd);
}

TEST(ContainerIdBytes, MalformedBytesAreRefused) {
  const support::Bytes cases[] = {
      {},
      {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0},                             // 12 bytes
      {0x02, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},                       // 14 bytes
      {0x80, 0x04, 'p', 'a', 'g', 'e', 0},                                 // trailing byte
      {0x80, 0x04, 'p', 'a', 'g'},                                         // short name
      {0x80, 0x02, 0xC3, 0x28},                                            // not UTF-8
      {0x80, 0x01, 0xED},                                                  // truncated sequence
      {0x80},                                                              // no length
      {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},  // overflow
  };
  for (const auto& bytes : cases) {
    auto id = ContainerID::try_from_bytes(bytes);
    ASSERT_FALSE(id) << bytes.size();
    EXPECT_EQ(id.error().message(), "Decode error: (Decode container id failed)");
  }
}

TEST(ContainerIdValueString, ParrotPrefix) {
  auto page = ContainerID::root("page", ContainerType::Map);
  EXPECT_EQ(page.to_sevo_value_string(), kParrot + "cid:root-page:Map");
  EXPECT_EQ(ContainerID::try_from_sevo_value_string(kParrot + "cid:root-page:Map"), page);
  EXPECT_FALSE(ContainerID::try_from_sevo_value_string(kParrot + "x"));
  EXPECT_FALSE(ContainerID::try_from_sevo_value_string("cid:root-page:Map"));
}

TEST(ContainerIdCompact, RoundTripsAndRefusesBadShapes) {
  for (const auto& id : {ContainerID::root("page", ContainerType::Text),
                         ContainerID::normal(300, -2, ContainerType::Tree),
                         ContainerID::normal(1, 1, ContainerType::unknown(42))}) {
    support::Bytes out;
    id.write_compact(out);
    support::ByteReader in(out);
    EXPECT_EQ(ContainerID::read_compact(in).value(), id);
    EXPECT_TRUE(in.at_end());
  }
  support::Bytes root_form;
  ContainerID::root("ab", ContainerType::Text).write_compact(root_form);
  EXPECT_EQ(root_form, (support::Bytes{0, 2, 'a', 'b', 0}));
  const support::Bytes bad[] = {{},          {2},    {0, 5, 'a'},
                                {0, 1, 'a'}, {1, 1}, {1, 1, 0x80, 0x80, 0x80, 0x80, 0x40, 0}};
  for (const auto& bytes : bad) {
    support::ByteReader in(bytes);
    auto id = ContainerID::read_compact(in);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind(), SevoError::Kind::DecodeError);
  }
}

TEST(RootNames, CheckRefusesReservedAndSeparators) {
  EXPECT_FALSE(check_root_container_name(""));
  EXPECT_FALSE(check_root_container_name("a/b"));
  EXPECT_FALSE(check_root_container_name(std::string_view("a\0b", 3)));
  EXPECT_FALSE(check_root_container_name(kShake + "x"));
  EXPECT_TRUE(check_root_container_name("\xF0\x9F\xA4\x9D"));
  EXPECT_TRUE(check_root_container_name("page"));
}

TEST(Mergeable, NamesEncodeParentAndKey) {
  auto parent = ContainerID::normal(7, 3, ContainerType::Map);
  auto child = ContainerID::new_mergeable(parent, "k", ContainerType::Text);
  EXPECT_TRUE(child.is_root());
  EXPECT_EQ(child.name().as_str(), kShake + "@7:3>k");
  auto parts = child.parse_mergeable();
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->parent, parent);
  EXPECT_EQ(parts->key, "k");
  EXPECT_EQ(parts->child_type, ContainerType::Text);

  auto negative = ContainerID::new_mergeable(ContainerID::normal(35, -36, ContainerType::Map), "",
                                             ContainerType::Map);
  EXPECT_EQ(negative.name().as_str(), kShake + "@z:-10>");
  EXPECT_EQ(negative.parse_mergeable()->parent, ContainerID::normal(35, -36, ContainerType::Map));

  auto doc = ContainerID::root("doc", ContainerType::Map);
  auto ab = ContainerID::new_mergeable(doc, "a/b", ContainerType::Map);
  EXPECT_EQ(ab.name().as_str(), kShake + "$doc>a\\sb");
  auto x = ContainerID::new_mergeable(ab, "x", ContainerType::Text);
  EXPECT_EQ(x.name().as_str(), kShake + "$doc>a\\sb>x");
  EXPECT_EQ(x.parse_mergeable()->parent, ab);
  EXPECT_EQ(x.parse_mergeable()->key, "x");
  EXPECT_EQ(ab.parse_mergeable()->parent, doc);
  EXPECT_EQ(ab.parse_mergeable()->key, "a/b");

  auto odd = ContainerID::new_mergeable(doc, std::string_view("\\>\0", 3), ContainerType::List);
  EXPECT_EQ(odd.parse_mergeable()->key, std::string_view("\\>\0", 3));
  auto a = ContainerID::root(kShake + "$doc>a", ContainerType::Map);
  EXPECT_EQ(a.parse_mergeable()->parent, doc);
  EXPECT_EQ(a.parse_mergeable()->key, "a");
}

TEST(Mergeable, OtherIdsAreNotMergeable) {
  const std::string names[] = {kShake,
                               kShake + "$>k",
                               kShake + "@07:1>k",
                               kShake + "@7:-0>k",
                               kShake + "@7>k",
                               kShake + "k",
                               kShake + ">k",
                               kShake + "$a\\sb>k",
                               kShake + "$" + kShake + "a>k",
                               kShake + "$d>k\\",
                               kShake + "$d>k/x",
                               kShake + "@7:1>\\q",
                               "page",
                               kShake + "@7:80000000>k"};
  for (const auto& name : names) {
    auto id = ContainerID::root(name, ContainerType::Map);
    EXPECT_FALSE(id.is_mergeable()) << name;
    EXPECT_FALSE(id.parse_mergeable()) << name;
  }
  EXPECT_FALSE(ContainerID::normal(1, 2, ContainerType::Map).is_mergeable());
  EXPECT_TRUE(
      ContainerID::root(kShake + "@0:-zik0zk>", ContainerType::Map).is_mergeable());  // INT32_MIN
}

TEST(MergeableDeathTest, ParentMustBeAMap) {
  EXPECT_DEATH(ContainerID::new_mergeable(ContainerID::root("t", ContainerType::Text), "k",
                                          ContainerType::Map),
               "mergeable child parent must be a map");
}

}  // namespace
}  // namespace sevo
