#include "morva/app/model/filters/filter_dsl.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"

#include <random>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::KeyLocalizer;

using testing::property;

DatabaseDef database() {
  DatabaseDef db;
  db.properties = {property("name", "Name", PropertyType::text), property("due", "Fällig am", PropertyType::date),
                   property("stage", "Stufe", PropertyType::select), property("qty", "Menge", PropertyType::number),
                   property("kw", "und", PropertyType::text), property("num", "12", PropertyType::text),
                   property("bs", "a\\b", PropertyType::text), property("q", "say \"hi\"", PropertyType::text),
                   property("st", "Status", PropertyType::status)};
  db.properties[2].options = std::vector<SelectOption>{{"s1", "Neu", OptionColor::gray, {}},
                                                       {"s2", "In Arbeit", OptionColor::blue, {}}};
  db.properties[8].options = std::vector<SelectOption>{{"o1", "Offen", OptionColor::gray, StatusKind::todo}};
  return db;
}

std::string canonical_value(const std::optional<FilterValue>& v) {
  if (!v) return "-";
  if (const auto* r = std::get_if<RelativeDate>(&*v)) return "rel" + std::to_string(r->offset);
  const PropValue& p = std::get<PropValue>(*v);
  if (const auto* n = p.asNumber()) return "n" + formatNumberForDisplay(*n);
  if (const auto* b = p.asBool()) return *b ? "T" : "F";
  return "s[" + p.displayText() + "]";
}

// A tree without ids, with empty groups dropped and one-child and
// same-logic groups merged into their parents: what a filter selects.
struct Norm {
  std::string cond;  // set for a condition
  FilterLogic logic = FilterLogic::and_;
  std::vector<Norm> kids;
};

Norm normalize(const FilterGroup& g) {
  Norm out;
  out.logic = g.op;
  for (const auto& child : g.children) {
    if (const auto* c = child.asCondition()) {
      out.kids.push_back({c->propId + " " + std::string(json::name_of(c->op)) + " " + canonical_value(c->value), {}, {}});
      continue;
    }
    Norm n = normalize(*child.asGroup());
    if (n.kids.empty()) continue;
    if (n.kids.size() == 1) {
      Norm only = std::move(n.kids.front());
      n = std::move(only);
    }
    if (n.cond.empty() && n.logic == out.logic) {
      for (auto& k : n.kids) out.kids.push_back(std::move(k));
    } else {
      out.kids.push_back(std::move(n));
    }
  }
  return out;
}

std::string render(const Norm& n) {
  if (!n.cond.empty()) return n.cond;
  if (n.kids.size() == 1) return render(n.kids.front());
  std::string s = std::string(json::name_of(n.logic)) + "(";
  for (const auto& k : n.kids) s += render(k) + ";";
  return s + ")";
}

std::string canonical(const FilterGroup& g) { return render(normalize(g)); }

TEST(FilterDsl, ReadsBothLanguages) {
  KeyLocalizer l10n;
  DatabaseDef db = database();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "and()"},
      {"Name = \"x\"", "name eq s[x]"},
      {"name enthält x UND Menge >= 3", "and(name contains s[x];qty gte n3;)"},
      {"Name ist nicht leer and Menge<=-0.5 oder Stufe = neu", "or(and(name notEmpty -;qty lte n-0.5;);stage eq s[s1];)"},
      {"Menge=-3", "qty eq n-3"},
      {"Menge = 3,5", "qty eq s[3,5]"},
      {"Menge = +5", "qty eq s[+5]"},
      {"Fällig = 1", "?"},
      {"\"Fällig am\" > heute+7 || Datum < HEUTE-2", "or(due gt rel7;date lt rel-2;)"},
      {"Titel = 'heute'", "title eq s[heute]"},
      {"Erledigt = wahr && Markiert = FALSE", "and(done eq T;flagged eq F;)"},
      {"Priorität = hoch", "priority eq s[high]"},
      {"Name  IST \\n NICHT\tleer", "?"},
      {"Status = offen", "st eq s[o1]"},
  };
  for (const auto& [text, want] : cases) {
    auto r = parseFilter(text, db, l10n);
    if (want == "?") {
      EXPECT_FALSE(r) << text;
      continue;
    }
    ASSERT_TRUE(r) << text << ": " << r.error().message;
    EXPECT_EQ(canonical(*r), want) << text;
  }
  auto phrase = parseFilter("Name  IST \n NICHT\tleer", db, l10n);
  ASSERT_TRUE(phrase);
  EXPECT_EQ(phrase->children[0].asCondition()->op, FilterOp::notEmpty);
}

TEST(FilterDsl, ErrorsWithPositions) {
  KeyLocalizer l10n;
  DatabaseDef db = database();
  DatabaseDef empty;
  const std::vector<std::tuple<std::string, const DatabaseDef*, FilterParseError>> cases = {
      {"\n\n", &db, {"model.dsl.errExpectedProp(model.dsl.endOfInput)", 2}},
      {"Name", &db, {"model.dsl.errExpectedOp(Name)", 4}},
      {"Name =", &db, {"model.dsl.errExpectedValue", 6}},
      {"(Name = 1", &db, {"model.dsl.errExpectedRparen", 9}},
      {"Name = \"abc", &db, {"model.dsl.errUnclosedQuote", 7}},
      {"Name ist leer 5", &db, {"model.dsl.errUnexpectedToken(5)", 14}},
      {"Name == 3", &db, {"model.dsl.errExpectedOp(Name)", 5}},
      {"Foo = 1", &empty, {"model.dsl.errUnknownProp(Foo)", 0}},
      {"Foo = 1", &db,
       {"model.dsl.errUnknownProp(Foo)model.dsl.errAvailable(Name, Fällig am, Stufe, Menge, und, 12, a\\b, say \"hi\", "
        "Status)",
        0}},
      {"🇩🇪🇩🇪 = 1", &empty, {"model.dsl.errUnknownProp(🇩🇪🇩🇪)", 0}},
      {"Name = 1 ODER 🇩🇪", &empty, {"model.dsl.errUnknownProp(Name)", 0}},
  };
  for (const auto& [text, dbp, want] : cases) {
    auto r = parseFilter(text, *dbp, l10n);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), want) << text;
  }
  auto flag = parseFilter("Name = 1 ODER 🇩🇪🇩🇪 x", db, l10n);
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error().pos, 14);
}

TEST(FilterDsl, NestingIsBounded) {
  KeyLocalizer l10n;
  DatabaseDef db = database();
  auto nested = [](int depth) { return std::string(depth, '(') + "Name = 1" + std::string(depth, ')'); };
  EXPECT_TRUE(parseFilter(nested(kMaxFilterTextDepth), db, l10n));
  auto deep = parseFilter(nested(kMaxFilterTextDepth + 1), db, l10n);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().pos, kMaxFilterTextDepth);
  EXPECT_FALSE(parseFilter(nested(100000), db, l10n));
}

// Bytes that are not UTF-8 each stay one character of their own: positions
// must not drift past the end of the text (that used to throw).
TEST(FilterDsl, CharactersOfTextThatIsNotUtf8) {
  using Chars = std::vector<std::string_view>;
  EXPECT_EQ(userCharacters("\xff" "ab"), (Chars{"\xff", "a", "b"}));
  EXPECT_EQ(userCharacters("a\xe2\x82" "b\xc3\xa4"), (Chars{"a", "\xe2\x82", "b", "\xc3\xa4"}));
  EXPECT_EQ(userCharacters("e\xcc\x81!"), (Chars{"e\xcc\x81", "!"}));
  KeyLocalizer l10n;
  auto r = parseFilter("Menge = \xff\xfe\xfd" "abc \xff", database(), l10n);
  EXPECT_TRUE(r.has_value() || r.error().pos <= 15);
}

TEST(FilterDsl, WriterForms) {
  KeyLocalizer l10n;
  DatabaseDef db = database();
  auto cond = [](std::string prop, FilterOp op, std::optional<FilterValue> v) {
    return FilterNode::cond({"id", std::move(prop), op, std::move(v)});
  };
  FilterGroup g{"g", FilterLogic::and_,
                {cond("title", FilterOp::contains, FilterValue{PropValue::string("Bericht")}),
                 FilterNode::group({"o", FilterLogic::or_,
                                    {cond("due", FilterOp::notEmpty, std::nullopt),
                                     cond("priority", FilterOp::eq, FilterValue{PropValue::string("high")})}})}};
  EXPECT_EQ(formatFilter(g, db, l10n),
            "Titel enthält \"Bericht\" UND (\"Fällig am\" ist nicht leer ODER model.prop.priority = \"Hoch\")");
  EXPECT_EQ(filterValueText(FilterValue{RelativeDate{7}}, "due", db), "heute+7");
  EXPECT_EQ(filterValueText(FilterValue{RelativeDate{-2}}, "due", db), "heute-2");
  EXPECT_EQ(filterValueText(FilterValue{PropValue::string("heute")}, "name", db), "\"heute\"");
  EXPECT_EQ(filterNumberText(3), "3");
  EXPECT_EQ(filterNumberText(-0.5), "-0.5");
  EXPECT_EQ(filterNumberText(1e-7), "0.0000001");
  EXPECT_EQ(filterPropertyText("kw", db, l10n), "\"und\"");
  EXPECT_EQ(filterPropertyText("num", db, l10n), "\"12\"");
  EXPECT_EQ(filterPropertyText("bs", db, l10n), "\"a\\\\b\"");
  EXPECT_EQ(formatFilter(FilterGroup{"e", FilterLogic::and_, {}}, db, l10n), "");
}

// Written filters read back to a tree that selects the same records.
TEST(FilterDsl, WriteThenReadGivesTheSameTree) {
  KeyLocalizer l10n;
  DatabaseDef db = database();
  std::mt19937 rng(1234);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::vector<std::string> props = {"name", "due", "stage", "qty", "kw", "num", "bs", "q", "title", "done"};
  const std::vector<std::string> texts = {"x", "heute", "a \"b\" c", "back\\slash", "und", "12", "", "ODER",
                                          "(paren)", "Ümlaut 🇩🇪", "'single'", "ist leer"};
  std::function<FilterGroup(int)> make_group = [&](int depth) {
    FilterGroup g{"g", pick(2) ? FilterLogic::and_ : FilterLogic::or_, {}};
    size_t n = 1 + pick(3);
    for (size_t i = 0; i < n; ++i) {
      if (depth < 4 && pick(4) == 0) {
        g.children.push_back(FilterNode::group(make_group(depth + 1)));
        continue;
      }
      FilterCondition c{"c", props[pick(props.size())], static_cast<FilterOp>(pick(10)), std::nullopt};
      if (c.op != FilterOp::empty && c.op != FilterOp::notEmpty) {
        switch (pick(5)) {
          case 0: c.value = FilterValue{PropValue::number(static_cast<double>(static_cast<int>(pick(2001)) - 1000) / 8)}; break;
          case 1: c.value = FilterValue{PropValue::boolean(pick(2))}; break;
          case 2: c.value = FilterValue{RelativeDate{static_cast<int64_t>(pick(21)) - 10}}; break;
          default:
            if (c.propId == "stage") {
              c.value = FilterValue{PropValue::string(pick(2) ? "s1" : "s2")};
            } else {
              c.value = FilterValue{PropValue::string(texts[pick(texts.size())])};
            }
        }
      }
      g.children.push_back(FilterNode::cond(std::move(c)));
    }
    return g;
  };
  for (int round = 0; round < 500; ++round) {
    FilterGroup tree = make_group(0);
    std::string text = formatFilter(tree, db, l10n);
    auto back = parseFilter(text, db, l10n);
    ASSERT_TRUE(back) << text << "\n" << back.error().message << " at " << back.error().pos;
    EXPECT_EQ(canonical(*back), canonical(tree)) << text;
  }
}

}  // namespace
}  // namespace morva::app::model
