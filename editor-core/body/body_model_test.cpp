// Body model: block ids, attribute rules, validation of stored documents.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "sevo/body/body.h"

namespace sevo_body {
namespace {

const char* kId1 = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const char* kId2 = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";

BlockId id(std::string_view text) { return *BlockId::parse(text); }

TEST(BlockId, ParsesEveryStandardFormIntoCanonicalText) {
  struct Case {
    std::string input;
    std::optional<std::string> canonical;  // none: refused
  };
  const std::string c = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  const Case cases[] = {
      {c, c},
      {"0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B", c},
      {"0190a1b2c3d47e5f8a9b0c1d2e3f4a5b", c},
      {"{0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b}", c},
      {"urn:uuid:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", c},
      {"URN:UUID:0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B", c},
      {"not-a-uuid", std::nullopt},
      {"", std::nullopt},
      {"{0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", std::nullopt},
      {"0190a1b2c3d47e5f8a9b0c1d2e3f4a5g", std::nullopt},
      {"0190a1b2-c3d47e5f8a9b0c1d2e3f4a5b---", std::nullopt},
  };
  for (const auto& k : cases) {
    auto r = BlockId::parse(k.input);
    if (k.canonical) {
      ASSERT_TRUE(r) << k.input;
      EXPECT_EQ(r->str(), *k.canonical);
    } else {
      ASSERT_FALSE(r) << k.input;
      EXPECT_EQ(r.error().message(), "invalid block UUID `" + k.input + "`");
    }
  }
}

TEST(BlockId, FreshIdsAreDistinctVersion7) {
  BlockId a, b;
  EXPECT_NE(a, b);
  for (const auto& x : {a, b}) {
    EXPECT_EQ(x.str().size(), 36u);
    EXPECT_EQ(x.str()[14], '7');
    EXPECT_EQ(BlockId::parse(x.str())->str(), x.str());
  }
}

TEST(BlockAttrs, WriteRules) {
  struct Case {
    std::string key;
    BlockAttrValue value;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"size", 1.5, ""},
      {std::string(128, 'k'), true, ""},
      {"", int64_t{1}, "invalid block attribute: key `` must contain 1..=128 bytes and no NUL"},
      {std::string(129, 'k'), int64_t{1},
       "invalid block attribute: key `" + std::string(129, 'k') + "` must contain 1..=128 bytes and no NUL"},
      {std::string("a\0b", 3), int64_t{1},
       "invalid block attribute: key `" + std::string("a\0b", 3) + "` must contain 1..=128 bytes and no NUL"},
      {"size", std::numeric_limits<double>::infinity(), "invalid block attribute: `size` must be a finite number"},
      {"size", std::nan(""), "invalid block attribute: `size` must be a finite number"},
  };
  for (const auto& k : cases) {
    auto r = check_block_attrs({{k.key, k.value}});
    if (k.error.empty()) {
      EXPECT_TRUE(r) << k.key;
    } else {
      ASSERT_FALSE(r) << k.key;
      EXPECT_EQ(r.error().message(), k.error);
      EXPECT_EQ(r.error().kind(), SevoBodyError::Kind::InvalidAttribute);
    }
  }
}

// Writes a node straight into the document, as another program might.
struct RawNode {
  std::optional<sevo::SevoValue> block_id;
  std::optional<sevo::SevoValue> kind = sevo::SevoValue("paragraph");
  bool text = true;
  std::function<void(const sevo::MapHandler&)> attrs;  // fills "attrs"
};

RawNode raw(std::optional<sevo::SevoValue> block_id,
            std::optional<sevo::SevoValue> kind = sevo::SevoValue("paragraph"), bool text = true,
            std::function<void(const sevo::MapHandler&)> attrs = {}) {
  return RawNode{std::move(block_id), std::move(kind), text, std::move(attrs)};
}

sevo::TreeID add_raw(sevo::SevoDoc doc, const RawNode& n) {
  auto tree = *doc.get_tree("body");
  tree.enable_fractional_index(0);
  auto node = *tree.create(sevo::TreeParentId::root());
  auto meta = *tree.get_meta(node);
  if (n.block_id) {
    EXPECT_TRUE(meta.insert("block_id", *n.block_id));
  }
  if (n.kind) {
    EXPECT_TRUE(meta.insert("kind", *n.kind));
  }
  if (n.text) {
    EXPECT_TRUE(meta.ensure_mergeable_text("text"));
  }
  auto attrs = *meta.ensure_mergeable_map("attrs");
  if (n.attrs) n.attrs(attrs);
  doc.commit();
  return node;
}

sevo::SevoDoc fresh_doc(std::optional<sevo::SevoValue> version = sevo::SevoValue(int64_t{1})) {
  sevo::SevoDoc doc;
  if (version) {
    EXPECT_TRUE((*doc.get_map("body_meta")).insert("schema_version", *version));
  }
  doc.commit();
  return doc;
}

TEST(SevoBodyValidate, NewBodyHoldsTheLayout) {
  SevoBody body;
  EXPECT_TRUE(body.validate());
  EXPECT_EQ(body.root_count(), 0u);
  auto v = (*body.doc().get_map("body_meta")).get("schema_version");
  ASSERT_TRUE(v && v->value() && v->value()->as_i64());
  EXPECT_EQ(*v->value()->as_i64(), 1);
}

TEST(SevoBodyValidate, Table) {
  struct Case {
    std::string name;
    std::function<sevo::SevoDoc()> make;
    std::string error_prefix;  // empty: opens
  };
  auto with = [](RawNode n) {
    return [n] {
      auto d = fresh_doc();
      add_raw(d, n);
      return d;
    };
  };
  auto version = [](sevo::SevoValue v) { return [v] { return fresh_doc(v); }; };
  const std::string schema = "invalid Sevo body schema: ";
  const Case cases[] = {
      {"empty", version(int64_t{1}), ""},
      {"version 2", version(int64_t{2}), schema + "expected schema version 1, found "},
      {"version text", version("1"), schema + "expected schema version 1, found "},
      {"version double", version(1.0), schema + "expected schema version 1, found "},
      {"no version", [] { return fresh_doc(std::nullopt); }, schema + "missing schema version"},
      {"bad id", with(raw(sevo::SevoValue("not-a-uuid"))), "invalid block UUID `not-a-uuid`"},
      {"id not text", with(raw(sevo::SevoValue(int64_t{7}))), schema + "`block_id` must be a UUID string, found "},
      {"no id", with(raw(std::nullopt)), schema + "missing `block_id`"},
      {"braced upper id", with(raw(sevo::SevoValue("{0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B}"))), ""},
      {"heading", with(raw(sevo::SevoValue(kId1), sevo::SevoValue("heading"))),
       schema + "unsupported block kind `heading`"},
      {"kind int", with(raw(sevo::SevoValue(kId1), sevo::SevoValue(int64_t{1}))), schema + "`kind` must be a string, found "},
      {"no kind", with(raw(sevo::SevoValue(kId1), std::nullopt)), schema + "missing `kind`"},
      {"no text", with(raw(sevo::SevoValue(kId1), sevo::SevoValue("paragraph"), false)), schema + "missing `text`"},
      {"child map attr",
       with(raw(sevo::SevoValue(kId1), sevo::SevoValue("paragraph"), true,
             [](const sevo::MapHandler& a) { EXPECT_TRUE(a.ensure_mergeable_map("color")); })),
       schema + "attribute `color` must be scalar, found "},
      {"list attr",
       with(raw(sevo::SevoValue(kId1), sevo::SevoValue("paragraph"), true,
             [](const sevo::MapHandler& a) {
               EXPECT_TRUE(a.insert("tags", sevo::SevoValue(std::vector<sevo::SevoValue>{sevo::SevoValue(1)})));
             })),
       schema + "block attributes must be scalar values, found "},
      {"long key and NaN are read as stored",
       with(raw(sevo::SevoValue(kId1), sevo::SevoValue("paragraph"), true,
             [](const sevo::MapHandler& a) {
               EXPECT_TRUE(a.insert(std::string(200, 'k'), sevo::SevoValue(1)));
               EXPECT_TRUE(a.insert("w", sevo::SevoValue(std::nan(""))));
             })),
       ""},
      {"ids differing in case",
       [] {
         auto d = fresh_doc();
         add_raw(d, raw(sevo::SevoValue(kId1)));
         add_raw(d, raw(sevo::SevoValue("0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B")));
         return d;
       },
       std::string("block `") + kId1 + "` already exists"},
      {"deleted malformed node is ignored",
       [] {
         auto d = fresh_doc();
         auto n = add_raw(d, raw(sevo::SevoValue("garbage"), sevo::SevoValue("heading")));
         EXPECT_TRUE((*d.get_tree("body")).delete_(n));
         d.commit();
         return d;
       },
       ""},
  };
  for (const auto& k : cases) {
    auto doc = k.make();
    auto body = SevoBody::from_document(doc);
    if (k.error_prefix.empty()) {
      EXPECT_TRUE(body) << k.name << ": " << body.error().message();
    } else {
      ASSERT_FALSE(body) << k.name;
      EXPECT_EQ(body.error().message().rfind(k.error_prefix, 0), 0u)
          << k.name << ": " << body.error().message();
    }
  }
}

TEST(SevoBodyValidate, NonCanonicalStoredIdReadsCanonical) {
  auto doc = fresh_doc();
  add_raw(doc, raw(sevo::SevoValue("0190A1B20C3D47E5F8A9B0C1D2E3F4A5B")));  // 33 digits: refused
  EXPECT_FALSE(SevoBody::from_document(doc));
  auto doc2 = fresh_doc();
  add_raw(doc2, raw(sevo::SevoValue("0190A1B2C3D47E5F8A9B0C1D2E3F4A5B")));
  auto body = SevoBody::from_document(doc2);
  ASSERT_TRUE(body);
  auto roots = body->root_blocks();
  ASSERT_TRUE(roots);
  EXPECT_EQ((*roots)[0].id.str(), kId1);
  EXPECT_TRUE(body->block(id(kId1)));
}

TEST(SevoBodyValidate, FailedValidationKeepsTheIndex) {
  auto doc = fresh_doc();
  add_raw(doc, raw(sevo::SevoValue(kId1)));
  auto body = SevoBody::from_document(doc);
  ASSERT_TRUE(body);
  add_raw(doc, raw(sevo::SevoValue("bad")));
  EXPECT_FALSE(body->validate());
  EXPECT_TRUE(body->block(id(kId1)));
  EXPECT_FALSE(body->block(id(kId2)));
}

TEST(SevoBodyValidate, RefusesBlocksNestedTooDeep) {
  SevoBody body;
  std::optional<BlockId> parent;
  for (int level = 1; level <= 48; ++level) {
    BlockId next;
    ASSERT_TRUE(body.apply(op::InsertBlock{next, parent, 0, "", {}})) << level;
    parent = next;
  }
  auto deeper = body.apply(op::InsertBlock{BlockId(), parent, 0, "", {}});
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message(), "invalid Sevo body schema: blocks nest deeper than 48 levels");
  // A document written elsewhere with one level more is not opened.
  auto tree = *body.doc().get_tree("body");
  auto node = *body.node_for_block(*parent);
  auto child = *tree.create(sevo::TreeParentId::node(node));
  auto meta = *tree.get_meta(child);
  ASSERT_TRUE(meta.insert("block_id", sevo::SevoValue(kId2)));
  ASSERT_TRUE(meta.insert("kind", sevo::SevoValue("paragraph")));
  ASSERT_TRUE(meta.ensure_mergeable_text("text"));
  ASSERT_TRUE(meta.ensure_mergeable_map("attrs"));
  body.doc().commit();
  auto reopened = SevoBody::from_snapshot(*body.export_snapshot());
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().message(), "invalid Sevo body schema: blocks nest deeper than 48 levels");
}

}  // namespace
}  // namespace sevo_body
