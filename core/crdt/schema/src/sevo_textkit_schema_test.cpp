// The editor node schema: the shipped document, content rules and the
// translation of attributes between the editor's and the body's forms.
#include "morva/crdt/sevo_textkit_schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::crdt::sevo_textkit_schema {
namespace {

using E = SevoTextKitSchemaError;

Json parse(std::string_view text) { return *support::json::parse_document(text, support::json::kBodyProtocol); }

TEST(SchemaDocument, EmbeddedBytesMatchTheResourceAndTheDigest) {
  std::ifstream in(MORVA_SCHEMA_DOCUMENT_PATH, std::ios::binary);
  ASSERT_TRUE(in) << "resource not found";
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), schema_document_text());
  EXPECT_EQ(schema_document_text().size(), 9960u);
  EXPECT_EQ(schema_document_text().back(), '\n');
  EXPECT_EQ(support::to_hex(support::sha256(support::as_bytes(schema_document_text()))), kSchemaDigest);
}

TEST(SchemaIndex, HoldsEveryKindWithItsShape) {
  const SchemaIndex& index = all_node_schemas();
  EXPECT_EQ(index.size(), 38u);
  const NodeSchema& p = node_schema("paragraph")->get();
  EXPECT_EQ(p.content_model, ContentModel::kText);
  EXPECT_EQ(p.groups, (std::set<std::string>{"block"}));
  EXPECT_EQ(p.attributes.size(), 3u);
  EXPECT_EQ(node_schema("Paragraph").error(), E::unknown_node_kind("Paragraph"));
  EXPECT_EQ(node_schema("Paragraph").error().message(), "sevo textkit schema: unknown node kind `Paragraph`");

  std::vector<std::string> text_kinds;
  for (const auto& [kind, s] : index) {
    if (s.content_model == ContentModel::kText) text_kinds.push_back(kind);
  }
  EXPECT_EQ(text_kinds, (std::vector<std::string>{"codeBlock", "detailsSummary", "heading", "paragraph"}));
  EXPECT_EQ(node_schema("callout")->get().attributes.at("emoji").default_value, "\U0001F4A1");
  EXPECT_EQ(node_schema("bulletList")->get().groups, (std::set<std::string>{"block", "list"}));
}

TEST(SchemaIndex, ChildKindsAgainstContentRules) {
  struct Case {
    const char* kind;
    std::vector<std::string> children;
    bool ok;
  };
  const Case cases[] = {
      {"doc", {}, false},
      {"doc", {"paragraph", "bulletList"}, true},
      {"paragraph", {}, true},
      {"paragraph", {"text", "hardBreak", "mention", "formula"}, true},
      {"paragraph", {"paragraph"}, false},
      {"tableRow", {}, true},
      {"tableRow", {"tableCell", "tableHeader", "tableCell"}, true},
      {"listItem", {"paragraph"}, true},
      {"listItem", {"paragraph", "bulletList", "paragraph"}, true},
      {"listItem", {"bulletList"}, false},
      {"columnList", {"column"}, false},
      {"columnList", {"column", "column"}, true},
      {"columnList", {"column", "column", "column"}, true},
      {"details", {"detailsSummary", "detailsContent"}, true},
      {"details", {"detailsContent", "detailsSummary"}, false},
      {"dashboardTile", {"chart", "paragraph"}, true},
      {"dashboardTile", {"image"}, false},
      {"chart", {}, true},
      {"chart", {"paragraph"}, false},
      {"doc", {"noSuchKind"}, false},
      {"taskList", {"taskItem"}, true},
      {"taskList", {"listItem"}, false},
  };
  for (const Case& c : cases) {
    auto r = validate_child_kinds(c.kind, c.children);
    EXPECT_EQ(r.has_value(), c.ok) << c.kind << " with " << c.children.size() << " children";
    if (!c.ok && !r) {
      EXPECT_EQ(r.error(), E::content_mismatch(c.kind));
    }
  }
  EXPECT_EQ(validate_child_kinds("nope", {}).error(), E::unknown_node_kind("nope"));
  EXPECT_EQ(E::content_mismatch("doc").message(),
            "sevo textkit schema: children do not match schema-v1 content expression for `doc`");
}

TEST(SchemaIndex, UniformContent) {
  EXPECT_EQ(*uniform_content("bulletList"), ContentRepeat::kOneOrMore);
  EXPECT_EQ(*uniform_content("paragraph"), ContentRepeat::kZeroOrMore);
  EXPECT_EQ(*uniform_content("listItem"), std::nullopt);
  EXPECT_EQ(*uniform_content("chart"), std::nullopt);
  EXPECT_TRUE(*uniform_content_accepts("taskList", "taskItem"));
  EXPECT_FALSE(*uniform_content_accepts("taskList", "listItem"));
  EXPECT_FALSE(uniform_content("x").has_value());
  int zero = 0, one_or_more = 0, none = 0;
  for (const auto& [kind, s] : all_node_schemas()) {
    auto u = *uniform_content(kind);
    if (!u) ++none;
    else if (*u == ContentRepeat::kZeroOrMore) ++zero;
    else ++one_or_more;
  }
  EXPECT_EQ(zero, 5);
  EXPECT_EQ(one_or_more, 14);
}

TEST(SchemaIndex, BlockKinds) {
  const auto& kinds = block_node_kinds();
  EXPECT_EQ(kinds.size(), 24u);
  EXPECT_TRUE(kinds.count("bulletList"));
  EXPECT_FALSE(kinds.count("column"));
  EXPECT_FALSE(kinds.count("mention"));
}

TEST(ContentExpression, Parses) {
  auto terms = [](std::string_view e) { return parse_content_expression(e); };
  auto r = terms("paragraph block*");
  ASSERT_EQ(r.kind, ContentRule::Kind::kTerms);
  ASSERT_EQ(r.terms.size(), 2u);
  EXPECT_EQ(r.terms[0].repeat, ContentRepeat::kOne);
  EXPECT_EQ(r.terms[1].repeat, ContentRepeat::kZeroOrMore);
  r = terms(" (tableCell | tableHeader)* ");
  ASSERT_EQ(r.kind, ContentRule::Kind::kTerms);
  EXPECT_EQ(r.terms[0].alternatives, (std::vector<std::string>{"tableCell", "tableHeader"}));
  for (const char* bad : {"", "   ", "block?", "block+paragraph", "(a)b", "()", "(a||b)", "((a))", "(a", "-a"}) {
    EXPECT_EQ(terms(bad).kind, ContentRule::Kind::kUnparsable) << bad;
  }
}

TEST(ContentExpression, CustomDocumentRules) {
  // A question mark makes a rule that rejects everything; a later entry of
  // the same kind replaces the earlier one; an unknown child matches only its
  // own name.
  const char* doc = R"({"nodes":[
    {"nodeKind":"q","content":"block?","group":null,"inline":false,"atom":false},
    {"nodeKind":"d","content":"zz+","inline":false,"atom":false},
    {"nodeKind":"d","content":"ghost+","inline":false,"atom":false,"extra":1}]})";
  auto index = build_schema_index(doc);
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->at("q").content.kind, ContentRule::Kind::kUnparsable);
  EXPECT_FALSE(validate_child_kinds_in(*index, "q", {}));
  EXPECT_TRUE(validate_child_kinds_in(*index, "d", {"ghost"}));
  EXPECT_FALSE(validate_child_kinds_in(*index, "d", {"zz"}));

  EXPECT_FALSE(build_schema_index(R"({"nodes":[{"nodeKind":"a","inline":false}]})"));
  EXPECT_FALSE(build_schema_index(R"({"nodes":[{"nodeKind":"a","nodeKind":"b","inline":false,"atom":false}]})"));
  EXPECT_FALSE(build_schema_index(R"({"nodes":[{"nodeKind":1,"inline":false,"atom":false}]})"));
}

TEST(PublicAttrs, DefaultsAndValidation) {
  EXPECT_EQ(*default_public_attrs("paragraph"),
            (PublicAttrs{{"background", nullptr}, {"blockId", nullptr}, {"textAlign", "left"}}));
  EXPECT_TRUE(default_public_attrs("table")->empty());
  EXPECT_EQ(default_public_attrs("x").error(), E::unknown_node_kind("x"));

  EXPECT_EQ(*public_attrs_with_defaults("heading", {{"level", 3}}),
            (PublicAttrs{{"background", nullptr}, {"blockId", nullptr}, {"level", 3}, {"textAlign", "left"}}));
  EXPECT_EQ(public_attrs_with_defaults("heading", {{"textAlign", nullptr}})->at("textAlign"), nullptr);

  struct Case {
    PublicAttrs attrs;
    std::optional<E> error;
  };
  const Case cases[] = {
      {{{"level", 2.5}}, std::nullopt},
      {{{"textAlign", 4}}, E::invalid_attribute_type("heading", "textAlign")},
      {{{"color", "red"}}, E::unknown_attribute("heading", "color")},
      {{{"_morva_level", 2}}, E::private_attribute_reserved("_morva_level")},
      {{{"_morva_", 2}}, E::private_attribute_reserved("_morva_")},
      {{{"_morva", 2}}, E::unknown_attribute("heading", "_morva")},
      {{{"level", nullptr}}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = validate_public_attrs("heading", c.attrs);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r);
    }
  }
  EXPECT_EQ(E::invalid_attribute_type("heading", "textAlign").message(),
            "sevo textkit schema: attribute `textAlign` on `heading` has an invalid type");
  EXPECT_EQ(E::unknown_attribute("heading", "color").message(),
            "sevo textkit schema: unknown attribute `color` on `heading`");
  EXPECT_EQ(E::private_attribute_reserved("_morva_x").message(),
            "sevo textkit schema: private attribute `_morva_x` is reserved");
  EXPECT_TRUE(validate_public_attrs("smartList", {{"filters", parse("[1]")}}));
  EXPECT_FALSE(validate_public_attrs("smartList", {{"filters", parse("{}")}}));
  EXPECT_TRUE(validate_public_attrs("chart", {{"spec", parse("{\"a\":1}")}}));
  EXPECT_FALSE(validate_public_attrs("details", {{"open", "yes"}}));
}

TEST(PublicAttrs, EncodeAndDecode) {
  const std::string filters_key = sidecar_key("filters");
  EXPECT_EQ(filters_key, "_morva_textkit_json_attr_v1:ZmlsdGVycw");
  auto stored = encode_public_attrs("smartList", {{"filters", parse(R"([{"b":1,"a":[true]}])")}, {"title", "T"}});
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (StoredAttrs{{filters_key, std::string(R"([{"a":[true],"b":1}])")}, {"title", std::string("T")}}));
  EXPECT_EQ(decode_public_attrs("smartList", *stored)->at("filters"), parse(R"([{"a":[true],"b":1}])"));

  auto chart = encode_public_attrs("chart", {{"spec", "text"}});
  EXPECT_EQ(*chart, (StoredAttrs{{"spec", std::string("text")}}));

  auto big = encode_public_attrs("file", {{"size", Json(uint64_t{1} << 63)}, {"width", -1}});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->at("size"), BlockAttrValue(9223372036854775808.0));
  EXPECT_EQ(big->at("width"), BlockAttrValue(int64_t{-1}));
  EXPECT_EQ(encode_public_attrs("file", {{"width", std::nan("")}}).error(), E::unrepresentable_scalar("width"));

  // Round trip of every scalar kind.
  PublicAttrs attrs{{"align", "center"}, {"caption", nullptr}, {"height", 2.0}, {"size", 7}, {"width", true}};
  auto enc = encode_public_attrs("file", attrs);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->at("height"), BlockAttrValue(2.0));
  auto dec = decode_public_attrs("file", *enc);
  ASSERT_TRUE(dec);
  EXPECT_EQ(*dec, attrs);
  EXPECT_TRUE(dec->at("height").is_number_float());
}

TEST(PublicAttrs, DecodeRefusals) {
  const std::string spec_key = sidecar_key("spec");
  struct Case {
    StoredAttrs stored;
    E error;
  };
  const Case cases[] = {
      {{{"spec", std::string("x")}, {spec_key, std::string("{}")}}, E::sidecar_collision("spec")},
      {{{spec_key + "=", std::string("{}")}}, E::malformed_sidecar_key(spec_key + "=")},
      {{{std::string(kSidecarPrefix), std::string("{}")}}, E::malformed_sidecar_key(kSidecarPrefix)},
      {{{std::string(kSidecarPrefix) + "c3BlYw+", std::string("{}")}}, E::malformed_sidecar_key(std::string(kSidecarPrefix) + "c3BlYw+")},
      {{{sidecar_key("_morva_x"), std::string("{}")}}, E::malformed_sidecar_key(sidecar_key("_morva_x"))},
      {{{spec_key, std::string("5")}}, E::sidecar_not_container("spec")},
      {{{spec_key, int64_t{5}}}, E::malformed_sidecar_value("spec")},
      {{{spec_key, std::string("{")}}, E::malformed_sidecar_value("spec")},
      {{{"fullWidth", std::numeric_limits<double>::infinity()}}, E::unrepresentable_scalar("fullWidth")},
      // Stored-key faults come before the kind's attribute checks.
      {{{"bogus", int64_t{1}}, {spec_key, std::string("{")}}, E::malformed_sidecar_value("spec")},
      {{{"bogus", int64_t{1}}, {spec_key, std::string("{}")}}, E::unknown_attribute("chart", "bogus")},
  };
  for (const Case& c : cases) {
    auto r = decode_public_attrs("chart", c.stored);
    ASSERT_FALSE(r) << c.error.message();
    EXPECT_EQ(r.error(), c.error);
  }
  // Private keys other than sidecars are dropped whatever their value.
  auto r = decode_public_attrs("chart", {{"_morva_node_kind", std::string("chart")}, {"_morva_level", 1.5}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(decode_public_attrs("nope", {{"_morva_x", int64_t{1}}}).error(), E::unknown_node_kind("nope"));
  auto with = decode_public_attrs_with_defaults("chart", {{"fullWidth", true}});
  EXPECT_EQ(*with, (PublicAttrs{{"blockId", nullptr}, {"fullWidth", true}, {"spec", nullptr}}));
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_schema
