#include "morva/app/model/records/page_mutation.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace morva::app::model {
namespace {

// Records every call the mutation makes of the model.
class FakeModel : public PageMutationHost {
 public:
  std::vector<PreviewPage> list;
  int64_t revision = 0;
  int pushes = 0;
  int open_writes = 0;
  std::vector<std::string> notebooks;
  std::set<std::string, std::less<>> mirrored;  // notebooks whose notes may change
  std::set<std::string, std::less<>> native_databases;
  std::optional<std::string> editing;
  std::map<std::string, std::string, std::less<>> database_names;
  double now = 1000.5;
  std::vector<std::string> calls;

  std::vector<PreviewPage>& pages() override { return list; }
  void willChangePages() override { ++open_writes; }
  void didChangePages() override {
    --open_writes;
    ++revision;
    ++pushes;
  }
  std::optional<std::string> firstNotebookId() const override {
    if (notebooks.empty()) return std::nullopt;
    return notebooks.front();
  }
  bool needsNoteCatalogMirror(std::string_view notebook) const override { return mirrored.contains(notebook); }
  bool isLegacyStructurePage(const PreviewPage& p) const override {
    return !p.databaseId || !native_databases.contains(*p.databaseId);
  }
  std::optional<std::string> bodyEditPageId() const override { return editing; }
  double nowMillis() const override { return now; }
  std::optional<std::string> databaseName(std::string_view id) const override {
    auto it = database_names.find(id);
    if (it == database_names.end()) return std::nullopt;
    return it->second;
  }
  void restartSpeculativeBodyPrefetch(std::string_view id) override { calls.push_back("prefetch:" + std::string(id)); }
  void publishTodoMeta() override { calls.push_back("todoMeta"); }
  void reschedulePageReminders(const PreviewPage&, const PreviewPage&) override { calls.push_back("reminders"); }
  void scheduleRowDualWrite(const PreviewPage&, const PreviewPage&) override { calls.push_back("dualWrite"); }
  void bridgeLegacyPageChange(const PreviewPage&, const PreviewPage&) override { calls.push_back("bridge"); }
  void schedulePersonalEventKitSync() override { calls.push_back("eventKit"); }
};

PreviewPage page(std::string id, std::optional<std::string> notebook, std::optional<std::string> database = {}) {
  PreviewPage p;
  p.id = std::move(id);
  p.notebookId = std::move(notebook);
  p.databaseId = std::move(database);
  p.title = "T";
  return p;
}

FakeModel model_with(std::vector<PreviewPage> pages) {
  FakeModel m;
  m.list = std::move(pages);
  m.notebooks = {"nb1", "nb2"};
  m.mirrored = {"nb1"};
  return m;
}

struct GateCase {
  const char* name;
  PreviewPage target;
  std::vector<std::string> notebooks;
  PageMutationOutcome outcome;
};

TEST(PageMutation, GatesDecideAndReportTheOutcome) {
  const std::vector<GateCase> cases = {
      {"note in a mirrored notebook", page("p", "nb1"), {"nb1"}, PageMutationOutcome::applied},
      {"note in a notebook without mirror", page("p", "nb2"), {"nb1"}, PageMutationOutcome::vetoedByNoteCatalog},
      {"note without notebook judged by the first", page("p", std::nullopt), {"nb2"},
       PageMutationOutcome::vetoedByNoteCatalog},
      {"note without notebook and no notebooks", page("p", std::nullopt), {}, PageMutationOutcome::applied},
      {"row of a legacy database", page("p", "nb2", "db"), {"nb1"}, PageMutationOutcome::applied},
      {"row of a native database", page("p", "nb1", "native"), {"nb1"}, PageMutationOutcome::vetoedByRowStorage},
  };
  for (const auto& c : cases) {
    FakeModel m = model_with({c.target});
    m.notebooks = c.notebooks;
    m.native_databases = {"native"};
    auto outcome = setPageTitle(m, "p", "New");
    EXPECT_EQ(outcome, c.outcome) << c.name;
    bool applied = outcome == PageMutationOutcome::applied;
    EXPECT_EQ(m.list[0].title, applied ? "New" : "T") << c.name;
    EXPECT_EQ(m.revision, applied ? 2 : 0) << c.name;
    EXPECT_EQ(m.calls.empty(), !applied) << c.name;
  }
  FakeModel m = model_with({page("p", "nb1")});
  EXPECT_EQ(setPageTitle(m, "missing", "x"), PageMutationOutcome::notFound);
  EXPECT_EQ(m.revision, 0);
  EXPECT_TRUE(m.calls.empty());
}

TEST(PageMutation, StampsForwardsAndSyncsInOrder) {
  FakeModel m = model_with({page("p", "nb1"), page("p", "nb1")});
  m.list[0].originPageId = "open";
  m.editing = "open";
  // Setting what is already stored still writes twice and forwards the page.
  EXPECT_EQ(setPageTitle(m, "p", "T"), PageMutationOutcome::applied);
  EXPECT_EQ(m.revision, 2);
  EXPECT_EQ(m.pushes, 2);
  EXPECT_EQ(m.open_writes, 0);
  EXPECT_EQ(m.list[0].updatedAt, 1000.5);
  EXPECT_EQ(m.list[1].updatedAt, 0);
  EXPECT_EQ(m.calls, (std::vector<std::string>{"prefetch:p", "todoMeta", "reminders", "dualWrite", "bridge"}));

  m.calls.clear();
  setPageTitle(m, "p", "Renamed");
  EXPECT_EQ(m.calls.back(), "eventKit");
  m.calls.clear();
  setPageTextValue(m, "p", "k", "");
  EXPECT_NE(m.calls.back(), "eventKit");
  EXPECT_EQ(m.list[0].values.at("k"), PropValue::string(""));

  // Rows never start the calendar sync.
  FakeModel rows = model_with({page("r", "nb1", "db")});
  setPageTitle(rows, "r", "Other");
  EXPECT_NE(rows.calls.back(), "eventKit");
}

TEST(PageMutation, ValueSetters) {
  FakeModel m = model_with({page("p", "nb1", "db")});
  setPageListValue(m, "p", "tags", {"a", "b"});
  EXPECT_EQ(m.list[0].values.at("tags"), PropValue::list({"a", "b"}));
  setPageListValue(m, "p", "tags", {});
  EXPECT_FALSE(m.list[0].values.contains("tags"));

  setPageFileRefs(m, "p", "files", {{"1", "a.pdf", std::nullopt, std::nullopt}});
  EXPECT_EQ(m.list[0].values.at("files").displayText(), "a.pdf");
  setPageFileRefs(m, "p", "files", {});
  EXPECT_FALSE(m.list[0].values.contains("files"));

  int64_t before = m.revision;
  EXPECT_EQ(removePageValue(m, "p", "absent"), PageMutationOutcome::applied);
  EXPECT_EQ(m.revision, before + 2);
}

TEST(PageMutation, BodyParagraphsAndPreview) {
  FakeModel m = model_with({page("p", "nb1", "db")});
  setPageBodyParagraphs(m, "p", {"  first\n", "second"});
  ASSERT_EQ(m.list[0].blocks.size(), 2u);
  EXPECT_EQ(m.list[0].bodyPreview, "  first\n");
  setPageBodyParagraphs(m, "p", {});
  EXPECT_TRUE(m.list[0].blocks.empty());
  EXPECT_EQ(m.list[0].bodyPreview, kLegacyBodyPlaceholder);
}

TEST(LegacyBodyPreview, CandidatesInReadingOrder) {
  auto names = [](std::string_view id) -> std::optional<std::string> {
    if (id == "db") return std::string();
    return std::nullopt;
  };
  using B = NoteBlock;
  const std::vector<std::pair<std::vector<NoteBlock>, std::string>> cases = {
      {{}, std::string(kLegacyBodyPlaceholder)},
      {{B{B::Divider{}}, B{B::Paragraph{" \n"}}}, std::string(kLegacyBodyPlaceholder)},
      {{B{B::Heading{" "}}, B{B::Todos{{{"1", " ", false}, {"2", "x", true}}}}}, "x"},
      {{B{B::Callout{"💡", " "}}, B{B::Quote{"q"}}}, "q"},
      {{B{B::Formula{"n", "1+1"}}}, "n = 1+1"},
      {{B{B::Formula{std::nullopt, "1+1"}}}, "1+1"},
      {{B{B::Formula{"", ""}}}, " = "},
      {{B{B::Table{{"H"}, {{" ", ""}}}}, B{B::Bullets{{"", "b"}}}}, "b"},
      {{B{B::Database{"missing"}}, B{B::Paragraph{"p"}}}, "p"},
      {{B{B::Database{"db"}}, B{B::Paragraph{"p"}}}, ""},
  };
  for (const auto& [blocks, want] : cases) EXPECT_EQ(legacyBodyPreview(blocks, names), want);
  EXPECT_EQ(legacyBodyPreview({B{B::Database{"db"}}}, nullptr), kLegacyBodyPlaceholder);
}

}  // namespace
}  // namespace morva::app::model
