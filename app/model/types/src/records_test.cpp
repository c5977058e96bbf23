// JSON forms and queries of the schema, value, page, task and database
// records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/icons.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/prop_value.h"
#include "morva/app/model/types/row_store_names.h"
#include "morva/app/model/types/schema.h"
#include "morva/app/model/types/task.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::KeyLocalizer;

template <class F>
auto read(std::string_view text, F reader) {
  return json::decode(text, reader);
}

// Reading then writing gives the canonical text; reading that again gives
// the same value.
template <class F>
void expect_round_trip(std::string_view in, std::string_view canonical, F reader) {
  auto v = read(in, reader);
  ASSERT_TRUE(v) << in << ": " << v.error().text();
  auto text = json::encode(*v);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, canonical);
  auto again = read(*text, reader);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *v);
}

TEST(Records, RoundTripsOfEveryRecord) {
  expect_round_trip(R"({"id":"o1","name":"Rot","color":"red","extra":1})", R"({"id":"o1","name":"Rot","color":"red"})",
                    readSelectOption);
  expect_round_trip(R"({"id":"o1","name":"Done","color":"green","kind":"done"})",
                    R"({"id":"o1","name":"Done","color":"green","kind":"done"})", readSelectOption);
  expect_round_trip(R"({"id":"p","name":"Rel","type":"relation","relation":{"databaseId":"db1"},"visibility":null})",
                    R"({"id":"p","name":"Rel","type":"relation","relation":{"target":{"kind":"database","id":"db1"},"databaseId":"db1"}})",
                    readPropertyDef);
  expect_round_trip(
      R"({"id":"p","name":"R","type":"relation","relation":{"target":{"kind":"taskList","id":"l1"},"limit":"one","inverse":{"visible":true}}})",
      R"({"id":"p","name":"R","type":"relation","relation":{"target":{"kind":"taskList","id":"l1"},"limit":"one","inverse":{"visible":true}}})",
      readPropertyDef);
  expect_round_trip(
      R"({"id":"r","name":"Sum","type":"rollup","icon":"lucide:sum","color":"blue","rollup":{"relationPropId":"a","targetPropId":"b","agg":"median"},"sqlName":"c_r","sqlIndexed":false})",
      R"({"id":"r","name":"Sum","type":"rollup","icon":"lucide:sum","color":"blue","rollup":{"relationPropId":"a","targetPropId":"b","agg":"median"},"sqlName":"c_r","sqlIndexed":false})",
      readPropertyDef);
  expect_round_trip(R"({"id":"f1","name":"a.pdf","icon":null})", R"({"id":"f1","name":"a.pdf"})", readFileRef);
  expect_round_trip(
      R"({"id":"db","name":"D","properties":[],"tasksEnabled":false,"createdAt":1,"updatedAt":2.5,"rowStorageVersion":3,"rowStorageMode":"shadow","sourceColWidths":{"a":120}})",
      R"({"id":"db","name":"D","properties":[],"tasksEnabled":false,"sourceColWidths":{"a":120.0},"rowStorageMode":"shadow","rowStorageVersion":3,"createdAt":1.0,"updatedAt":2.5})",
      readDatabaseDef);
  expect_round_trip(R"({"id":"db","name":"D","properties":[],"tasksEnabled":null,"createdAt":1,"updatedAt":2})",
                    R"({"id":"db","name":"D","properties":[],"createdAt":1.0,"updatedAt":2.0})", readDatabaseDef);
  expect_round_trip(
      R"({"id":"l","notebookId":"n","sortKey":"a0","name":"L","iconColor":"rose","createdAt":1,"updatedAt":1})",
      R"({"id":"l","notebookId":"n","sortKey":"a0","name":"L","iconColor":"rose","createdAt":1.0,"updatedAt":1.0})",
      readTaskList);
  expect_round_trip(
      R"({"id":"other","notebookId":"nb","properties":[{"id":"task.status","name":"x","type":"status"},{"id":"c","name":"C","type":"text"},{"id":"title","name":"t","type":"text"}],"createdAt":1,"updatedAt":1})",
      R"({"id":"nb","notebookId":"nb","statusOptions":[],"properties":[{"id":"c","name":"C","type":"text"}],"createdAt":1.0,"updatedAt":1.0})",
      readTaskSchema);
  expect_round_trip(
      R"({"id":"t","notebookId":"n","listId":"l","sortKey":"a0","title":"T","statusId":"s","priority":"high","startAt":"2024-05-03T09:30:00Z","endAt":"2024-05-03T25:00","assignees":[{"pub":" k1 ","labelSnapshot":"Ann"},{"pub":"k1","labelSnapshot":"Anna"},{"labelSnapshot":"  "},{"labelSnapshot":"Jörg"},{"labelSnapshot":"jorg"}],"values":{"priority":"x","flagged":true,"c1":[ "a" ]},"origin":{"pageId":"p","blockId":"b"},"originPageId":"q","originBlockId":"r","createdAt":1,"updatedAt":2})",
      R"({"id":"t","notebookId":"n","listId":"l","sortKey":"a0","title":"T","statusId":"s","priority":"high","startAt":"2024-05-03T09:30","endAt":"2024-05-03","assignees":[{"pub":"k1","labelSnapshot":"Ann"},{"labelSnapshot":"Jörg"}],"flagged":false,"values":{"c1":["a"]},"originPageId":"p","originBlockId":"b","createdAt":1.0,"updatedAt":2.0})",
      readMorvaTask);
  expect_round_trip(
      R"({"id":"p","sortKey":"a0","title":"","parentId":null,"layout":"wide","locked":false,"flagged":true,"values":{"n":5,"s":"5","b":true,"l":[]},"createdAt":0,"updatedAt":0,"blocks":[{"type":"divider","x":1},{"type":"formula","name":null,"source":"1+1"},{"type":"table","headers":["A","B"],"rows":[["1","2"]]},{"type":"todos","todos":[{"id":"i","text":"x","done":true}]}],"bodyPreview":"","isPinned":false,"shared":false})",
      R"({"id":"p","sortKey":"a0","title":"","layout":"wide","locked":false,"flagged":true,"values":{"b":true,"l":[],"n":5.0,"s":"5"},"createdAt":0.0,"updatedAt":0.0,"blocks":[{"type":"divider"},{"type":"formula","source":"1+1"},{"type":"table","headers":["A","B"],"rows":[["1","2"]]},{"type":"todos","todos":[{"id":"i","text":"x","done":true}]}],"bodyPreview":"","isPinned":false,"shared":false})",
      readPreviewPage);
}

TEST(Records, PageWireFormReadsWithEmptyLocalFields) {
  PreviewPage p;
  p.id = "p";
  p.sortKey = "a0";
  p.title = "T";
  p.databaseId = "db";
  p.values["x"] = PropValue::number(2);
  p.updatedAt = 5;
  json::Out out;
  writePageWire(out, p);
  auto text = out.finish();
  ASSERT_TRUE(text);
  auto back = json::decode(*text, readPageWire);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
  // A wire record missing a synced field fails.
  EXPECT_FALSE(json::decode(R"({"id":"p","title":"T"})", readPageWire));
  EXPECT_FALSE(json::decode("[]", readPageWire));
}

TEST(Records, DecodeFailures) {
  const std::vector<std::pair<std::string_view, json::Result<bool> (*)(std::string_view)>> cases = {
      {R"({"id":"o","name":"n","color":"Red"})", [](std::string_view t) { return read(t, readSelectOption).map([](auto&&) { return true; }); }},
      {R"({"id":"o","name":"n"})", [](std::string_view t) { return read(t, readSelectOption).map([](auto&&) { return true; }); }},
      {R"({"id":"p","name":"n","type":"text","color":"Blue"})", [](std::string_view t) { return read(t, readPropertyDef).map([](auto&&) { return true; }); }},
      {R"({"id":"p","name":"n","type":"text","relation":{"limit":"one"}})", [](std::string_view t) { return read(t, readPropertyDef).map([](auto&&) { return true; }); }},
      {R"({"id":"p","name":"n","type":"rollup","rollup":{"relationPropId":"a"}})", [](std::string_view t) { return read(t, readPropertyDef).map([](auto&&) { return true; }); }},
      {R"({"id":"db","name":"D","createdAt":1,"updatedAt":2})", [](std::string_view t) { return read(t, readDatabaseDef).map([](auto&&) { return true; }); }},
      {R"({"id":"db","name":"D","properties":[],"rowStorageMode":"cloud","createdAt":1,"updatedAt":2})", [](std::string_view t) { return read(t, readDatabaseDef).map([](auto&&) { return true; }); }},
      {R"({"id":"t","notebookId":"n","listId":"l","sortKey":"a","title":"T","statusId":"s","priority":"urgent","createdAt":1,"updatedAt":1})", [](std::string_view t) { return read(t, readMorvaTask).map([](auto&&) { return true; }); }},
      {R"({"id":"p","sortKey":"a0","title":"","locked":false,"flagged":false,"values":{},"createdAt":0,"updatedAt":0,"blocks":[],"isPinned":false,"shared":false})", [](std::string_view t) { return read(t, readPreviewPage).map([](auto&&) { return true; }); }},
      {R"({"id":"p","sortKey":"a0","title":"","locked":false,"flagged":false,"values":{"x":null},"createdAt":0,"updatedAt":0,"blocks":[],"bodyPreview":"","isPinned":false,"shared":false})", [](std::string_view t) { return read(t, readPreviewPage).map([](auto&&) { return true; }); }},
  };
  for (const auto& [text, reader] : cases) EXPECT_FALSE(reader(text)) << text;
}

TEST(Records, NoteBlockTypesAndIdentity) {
  auto bad = read(R"({"type":"Heading","text":"x"})", readNoteBlock);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Unsupported NoteBlock type: Heading");
  EXPECT_FALSE(read(R"({"type":"callout","text":"x"})", readNoteBlock));
  EXPECT_FALSE(read(R"({"type":"todos","todos":[{"id":"a","text":"b"}]})", readNoteBlock));

  const std::vector<std::pair<std::string_view, std::string>> ids = {
      {R"({"type":"paragraph","text":"abcdefghijklmnopqrstuvwxyz"})", "p:abcdefghijklmnopqrstuvwx"},
      {R"({"type":"heading","text":"abcdefghijklmnopqrstuvwxyz"})", "h:abcdefghijklmnopqrstuvwxyz"},
      {R"({"type":"formula","source":"x"})", "formula::x"},
      {R"({"type":"table","headers":["A","B"],"rows":[]})", "table:AB"},
      {R"({"type":"table","headers":[],"rows":[]})", "table:"},
      {R"({"type":"bullets","items":[]})", "ul:"},
      {R"({"type":"divider"})", "divider"},
      // Flags are one user-perceived character each.
      {R"({"type":"quote","text":"🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪"})",
       "quote:🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪🇩🇪"},
  };
  for (const auto& [text, id] : ids) {
    auto b = read(text, readNoteBlock);
    ASSERT_TRUE(b) << text;
    EXPECT_EQ(b->id(), id);
  }
}

TEST(PropValues, ReadersAndDisplay) {
  auto num = PropValue::number;
  auto str = PropValue::string;
  EXPECT_EQ(num(1).displayText(), "1");
  EXPECT_EQ(num(-2).displayText(), "-2");
  EXPECT_EQ(num(-0.0).displayText(), "0");
  EXPECT_EQ(num(2.5).displayText(), "2.5");
  EXPECT_EQ(num(0.1).displayText(), "0.1");
  EXPECT_EQ(num(0.00001).displayText(), "1e-05");
  EXPECT_EQ(num(0.0001).displayText(), "0.0001");
  EXPECT_EQ(num(std::nan("")).displayText(), "nan");
  EXPECT_EQ(num(1e300).displayText(), "1e+300");
  EXPECT_EQ(PropValue::boolean(true).displayText(), "Ja");
  EXPECT_EQ(PropValue::boolean(false).displayText(), "Nein");
  EXPECT_EQ(str("1").displayText(), "1");

  const std::vector<std::pair<std::string, std::optional<double>>> numbers = {
      {"12 ", 12}, {"12,0", 12}, {"1,5", 1.5}, {"12 000", std::nullopt}, {"1.234,5", std::nullopt},
      {"-3e2", -300}, {".5", 0.5}, {"+4", 4},
      // Only finite decimals: no special words, hexadecimal or overflow.
      {"nan", std::nullopt}, {"inf", std::nullopt}, {"-infinity", std::nullopt}, {"0x10", std::nullopt},
      {"1e999", std::nullopt}, {"", std::nullopt}, {" ", std::nullopt}, {"1e", std::nullopt}, {".", std::nullopt},
  };
  for (const auto& [text, want] : numbers) EXPECT_EQ(str(text).numberValue(), want) << text;
  EXPECT_EQ(PropValue::boolean(true).numberValue(), std::nullopt);

  EXPECT_EQ(str("a, b,,c ,").listValues(), (PropValue::List{"a", "b", "c"}));
  EXPECT_EQ(str(" , ,").listValues(), PropValue::List{});
  EXPECT_EQ(PropValue::list({"", "x", " "}).listValues(), (PropValue::List{"x", " "}));
  EXPECT_EQ(num(3).listValues(), PropValue::List{});

  auto files = fileRefList({{"1", "a.pdf", "https://x/y", std::nullopt}, {"2", "b.png", std::nullopt, std::nullopt}});
  ASSERT_TRUE(files);
  EXPECT_EQ(files->displayText(), "a.pdf, b.png");
  EXPECT_EQ(files->fileRefs().size(), 2u);
  auto l = *files->asList();
  l.push_back("plain");
  EXPECT_EQ(PropValue::list(l).displayText(), l[0] + ", " + l[1] + ", plain");
  EXPECT_EQ(PropValue::list(l).fileRefs().size(), 2u);
  EXPECT_EQ(PropValue::list({R"({"name":"n","id":"1","url":"https:\/\/a"})"}).fileRefs().front().url, "https://a");
  EXPECT_FALSE(fileRefList({}));

  auto bad = read("null", readPropValue);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Unsupported PropValue");
  EXPECT_FALSE(read(R"(["a",1])", readPropValue));
  EXPECT_FALSE(read(R"({"a":1})", readPropValue));
  EXPECT_TRUE(num(0) == num(-0.0));
  EXPECT_FALSE(num(std::nan("")) == num(std::nan("")));
  EXPECT_FALSE(str("1") == num(1));
}

// A record holding a non-finite number is not written at all.
TEST(Records, NonFiniteNumbersAreAnEncodingError) {
  DatabaseDef db;
  db.id = "d";
  db.createdAt = 1;
  db.updatedAt = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(json::encode(db));
  PreviewPage page;
  page.id = "p";
  page.values["x"] = PropValue::number(std::nan(""));
  EXPECT_FALSE(json::encode(page));
  page.values["x"] = PropValue::number(1);
  EXPECT_TRUE(json::encode(page));
  db.updatedAt = 2;
  db.sourceColWidths = std::map<std::string, double>{{"w", -std::numeric_limits<double>::infinity()}};
  EXPECT_FALSE(json::encode(db));
}

TEST(Records, DeepNestingIsAnError) {
  std::string deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_FALSE(read(deep, readPropValue));
  std::string page = R"({"id":"p","blocks":)" + deep + "}";
  EXPECT_FALSE(read(page, readPreviewPage));
}

PropertyDef prop(std::string id, PropertyType type) {
  PropertyDef p;
  p.id = id;
  p.name = id;
  p.type = type;
  return p;
}

DatabaseDef database(std::vector<PropertyDef> props, std::optional<bool> tasks) {
  DatabaseDef db;
  db.id = "db";
  db.properties = std::move(props);
  db.tasksEnabled = tasks;
  return db;
}

PreviewPage row_with(std::string prop, PropValue v) {
  PreviewPage p;
  p.values[std::move(prop)] = std::move(v);
  return p;
}

TEST(DatabaseQueries, StatusAndTaskBinding) {
  KeyLocalizer l10n;
  PropertyDef status = prop("st", PropertyType::status);
  status.options = std::vector<SelectOption>{{"a", "Open", OptionColor::gray, StatusKind::inProgress},
                                             {"b", "Fertig", OptionColor::green, StatusKind::done},
                                             {"c", "Plain", OptionColor::red, std::nullopt}};
  PropertyDef d1 = prop("d1", PropertyType::date);
  PropertyDef d2 = prop("d2", PropertyType::date);
  PropertyDef d3 = prop("d3", PropertyType::date);
  DatabaseDef db = database({d1, status, d2, d3}, true);

  EXPECT_TRUE(db.isTaskDatabase());
  EXPECT_TRUE(db.isTaskBoundProperty("st"));
  EXPECT_TRUE(db.isTaskBoundProperty("d1"));
  EXPECT_TRUE(db.isTaskBoundProperty("d2"));
  EXPECT_FALSE(db.isTaskBoundProperty("d3"));

  EXPECT_EQ(db.statusOption(row_with("st", PropValue::string("b")))->name, "Fertig");
  EXPECT_EQ(db.statusOption(row_with("st", PropValue::string("Fertig"))), nullptr);
  EXPECT_EQ(db.statusOption(row_with("st", PropValue::list({"b"}))), nullptr);

  // Done with no "todo" option falls back to the first option.
  EXPECT_EQ(db.toggledStatus(row_with("st", PropValue::string("b"))), std::make_pair(std::string("st"), std::string("a")));
  EXPECT_EQ(db.toggledStatus(PreviewPage{}), std::make_pair(std::string("st"), std::string("b")));

  db.priorityLabel = "   ";
  auto props = db.effectiveProperties(l10n);
  ASSERT_EQ(props.size(), 5u);
  EXPECT_EQ(props[0].id, "priority");
  EXPECT_EQ(props[0].name, "model.prop.priority");
  db.priorityLabel = " Wichtig\t";
  EXPECT_EQ(db.effectiveProperties(l10n)[0].name, "Wichtig");

  DatabaseDef plain = database({d1}, true);
  EXPECT_FALSE(plain.isTaskDatabase());
  EXPECT_FALSE(plain.isTaskBoundProperty("d1"));
  EXPECT_EQ(plain.effectiveProperties(l10n), plain.properties);
  EXPECT_FALSE(plain.toggledStatus(PreviewPage{}));
}

TEST(TaskFields, BuiltInDefinitionsAndDefaults) {
  KeyLocalizer l10n;
  auto defs = builtInTaskPropertyDefs({}, l10n);
  ASSERT_EQ(defs.size(), 10u);
  ASSERT_TRUE(defs[1].options);
  EXPECT_TRUE(defs[1].options->empty());
  for (const auto& d : defs) EXPECT_FALSE(isCustomTaskPropertyId(d.id)) << d.id;
  auto without = taskPropertyDefsWithoutStatus(l10n);
  ASSERT_EQ(without.size(), 9u);
  EXPECT_EQ(without[0].id, "title");
  EXPECT_EQ(without[1].id, "done");
  EXPECT_EQ(without[2].id, "priority");
  auto a = defaultStatusOptions(l10n);
  auto b = defaultStatusOptions(l10n);
  ASSERT_EQ(a.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(a[i].id, b[i].id);
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].kind, b[i].kind);
    for (char c : a[i].id) EXPECT_FALSE(c >= 'A' && c <= 'Z');
  }
  EXPECT_EQ(a[2].color, OptionColor::green);
}

TEST(TaskRecords, OriginAndDefaults) {
  auto t = read(R"({"id":"t","notebookId":"n","listId":"l","sortKey":"a","title":"T","statusId":"s","originPageId":"p","createdAt":1,"updatedAt":1})",
                readMorvaTask);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->origin);
  EXPECT_TRUE(t->assignees.empty());
  EXPECT_FALSE(t->flagged);
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> dates = {
      {"03.05.2024", std::nullopt}, {"", std::nullopt}, {"2024-05-03", "2024-05-03"}, {std::nullopt, std::nullopt}};
  for (const auto& [in, want] : dates) EXPECT_EQ(normalizeTaskDate(in), want);
}

TEST(Icons, SymbolsAndSearch) {
  const std::vector<std::pair<std::string_view, std::string_view>> symbols = {
      {"file-text", "doc.text"}, {"rocket", "airplane"}, {"database", "cylinder.split.1x2"}, {"inbox", "tray"},
      {"compass", "safari"}, {"square-check", "checkmark.square"}, {"check-square", "checkmark.square"},
      {"list", "list.bullet"}, {"hand", "hand.wave"}, {"book", "book"}, {"File-Text", "doc.text"},
      {"unknown", "doc.text"}, {"", "doc.text"}};
  for (const auto& [name, sym] : symbols) EXPECT_EQ(symbolNameForLucideIcon(name), sym) << name;

  EXPECT_EQ(searchIcons("").size(), 136u);
  EXPECT_EQ(searchIcons("  \t").size(), 136u);
  auto has = [](const std::vector<IconGlyph>& found, std::string_view lucide) {
    for (const auto& g : found) {
      if (g.lucide == lucide) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(searchIcons("Pfeil"), "arrow-down"));
  EXPECT_TRUE(has(searchIcons("datei"), "file-text"));
  EXPECT_TRUE(has(searchIcons("datei"), "folder"));
  EXPECT_TRUE(has(searchIcons("xmark"), "x"));
  EXPECT_TRUE(has(searchIcons("safari"), "compass"));
  EXPECT_TRUE(searchIcons("doc.text").empty());

  PreviewPage page;
  page.icon = "";
  EXPECT_FALSE(page.emojiIcon());
  EXPECT_EQ(page.symbolIcon(), "doc.text");
  page.databaseId = "db";
  EXPECT_EQ(page.symbolIcon(), "list.bullet.rectangle");
  page.icon = "lucide:nothing-here";
  EXPECT_FALSE(page.emojiIcon());
  EXPECT_EQ(page.symbolIcon(), "doc.text");
  page.icon = "🚀";
  EXPECT_EQ(page.emojiIcon(), "🚀");
}

TEST(Schema, NamesAndLabels) {
  KeyLocalizer l10n;
  EXPECT_EQ(localizedName(OptionColor::red, l10n), "model.color.red");
  EXPECT_EQ(displayName(PropertyType::dropboxFile, l10n), "Dropbox");
  EXPECT_EQ(displayName(PropertyType::text, l10n), "model.propType.text");
  EXPECT_EQ(symbolName(PropertyType::status), "circle.lefthalf.filled");
  EXPECT_EQ(json::all_cases<OptionColor>().size(), 19u);
  EXPECT_EQ(json::enum_from<OptionColor>("Red"), std::nullopt);
  EXPECT_EQ(json::enum_from<PropertyType>("rollup"), PropertyType::rollup);
  PropertyDef a = prop("p", PropertyType::select);
  PropertyDef b = a;
  a.options = std::vector<SelectOption>{{"1", "x", OptionColor::red, {}}, {"2", "y", OptionColor::red, {}}};
  b.options = std::vector<SelectOption>{{"2", "y", OptionColor::red, {}}, {"1", "x", OptionColor::red, {}}};
  EXPECT_FALSE(a == b);
}

TEST(RowStoreNames, SlugsAndHashes) {
  EXPECT_EQ(rowStoreName("db", "table", "Tasks", "abc"), "db_tasks__ba7816bf8f01cfea");
  auto slug = [](std::string_view name) {
    std::string full = rowStoreName("c", "column", name, "abc");
    return full.substr(2, full.size() - 2 - 18);
  };
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Mein Projekt (2024)", "mein_projekt_2024"}, {"Überblick 2024!", "berblick_2024"}, {"Größe", "gr_e"},
      {"Straße_Nr.", "stra_e_nr"}, {"A very long database name with many words", "a_very_long_database_nam"},
      {"", "column"}, {"   ", "column"}, {"___", "column"}, {"abcdefghijklmnopqrstuvw_x", "abcdefghijklmnopqrstuvw"}};
  for (const auto& [name, want] : cases) EXPECT_EQ(slug(name), want) << name;
  EXPECT_NE(rowStoreName("c", "column", "Status", "1"), rowStoreName("c", "column", "Status", "2"));
  EXPECT_EQ(rowStoreName("c", "column", "Status", "1"), rowStoreName("c", "column", "Status", "1"));
}

}  // namespace
}  // namespace morva::app::model
