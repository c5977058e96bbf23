// The chart views offscreen: the block's faces and configure flow, the
// dialog's preview and keys, the pipeline editor's debounced compile and
// the chart widget's hover.
#include "morva/app/ui/charts/chart_views.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <memory>

#include "morva/app/ui/charts/chart_body_widget.h"
#include "morva/app/ui/charts/chart_draft_form.h"
#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::ui {
namespace {

using model::ChartSpec;
using model::PropertyType;
using model::testing::property;

// One offscreen application for the whole run, torn down at the end so
// that its font caches are released.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qt_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { qt_.reset(); }

 private:
  int argc_ = 1;
  char name_[17] = "chart_views_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> qt_;
};
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);


const model::testing::KeyLocalizer kL10n;

struct Fixture {
  model::StructureModel model{kL10n, [] { return std::string("2024-03-01"); }};
  Fixture() {
    model.setNotebooks({model::Notebook{"nb", "N", {}, {}, {}, 0, 0}});
    model.setActiveNotebookId("nb");
    model::DatabaseDef db;
    db.id = "P";
    db.name = "Projekte";
    db.notebookId = "nb";
    db.properties = {property("team", "Team", PropertyType::select), property("n", "Budget", PropertyType::number)};
    db.properties[0].options = std::vector<model::SelectOption>{{"a", "Alpha", model::OptionColor::red, {}},
                                                                {"b", "Beta", model::OptionColor::blue, {}}};
    model.setDatabaseDefs({db});
    std::vector<model::PreviewPage> pages;
    for (const char* team : {"a", "a", "b"}) {
      model::PreviewPage p;
      p.id = "r" + std::to_string(pages.size());
      p.databaseId = "P";
      p.values["team"] = model::PropValue::string(team);
      pages.push_back(p);
    }
    model.setPages(pages);
  }
  ChartContext context() { return {model, kL10n, [] { return Rgba::hex(0x3366FF); }}; }
};

ChartSpec bySource(const char* id) {
  ChartSpec s;
  s.sourceDatabaseId = id;
  s.chart.xProp = "team";
  return s;
}

TEST(ChartViews, OverlayFacesAndConfigureFlow) {
  Fixture f;
  std::vector<ChartSpec> committed;
  int removed = 0;
  QWidget* slot = nullptr;
  auto show = [&](QWidget* w) {
    if (slot) slot->deleteLater();
    slot = w;
  };
  ChartOverlay blank(f.context(), "blk/1", std::nullopt, [&](const ChartSpec& s) { committed.push_back(s); },
                     [&] { ++removed; }, show);
  EXPECT_EQ(blank.face(), ChartOverlay::Face::unconfigured);
  EXPECT_EQ(blank.objectName(), "morva.parity.block.blk_1");
  auto* cornerOfBlank = blank.findChild<QPushButton*>("morva.parity.block-control.blk_1.configure",
                                                      Qt::FindDirectChildrenOnly);
  ASSERT_NE(cornerOfBlank, nullptr);
  EXPECT_FALSE(cornerOfBlank->isVisibleTo(&blank));

  ChartOverlay gone(f.context(), "b2", bySource("deleted"), [&](const ChartSpec& s) { committed.push_back(s); },
                    [&] { ++removed; }, show);
  EXPECT_EQ(gone.face(), ChartOverlay::Face::sourceMissing);
  EXPECT_EQ(gone.cornerOpacity(), 0.55);
  gone.findChild<QPushButton*>("morva.parity.block-control.b2.remove-missing-source")->click();
  EXPECT_EQ(removed, 1);

  // Reconfigure opens the dialog on the stored chart; confirming commits it once.
  gone.findChild<QPushButton*>("morva.parity.block-control.b2.reconfigure")->click();
  ASSERT_TRUE(gone.configurationShown());
  auto* dialog = dynamic_cast<ChartConfigDialog*>(slot);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->draft(), bySource("deleted"));
  EXPECT_EQ(dialog->mode(), ChartConfigDialog::Mode::builder);
  dialog->confirm();
  EXPECT_EQ(committed, std::vector<ChartSpec>{bySource("deleted")});
  EXPECT_FALSE(gone.configurationShown());
  EXPECT_EQ(slot, nullptr);
  // The overlay keeps showing what its owner passes.
  EXPECT_EQ(gone.face(), ChartOverlay::Face::sourceMissing);
  gone.setSpec(bySource("P"));
  EXPECT_EQ(gone.face(), ChartOverlay::Face::chart);
  auto* body = gone.findChild<ChartBodyWidget*>("morva.chart.body");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->face(), ChartFace::chart);

  // Cancelling commits nothing.
  gone.openConfiguration();
  dynamic_cast<ChartConfigDialog*>(slot)->cancel();
  EXPECT_EQ(committed.size(), 1u);
  EXPECT_FALSE(gone.configurationShown());

  // A block that goes away takes its open dialog with it.
  auto block = std::make_unique<ChartOverlay>(f.context(), "b3", std::nullopt, [](const ChartSpec&) {}, [] {}, show);
  block->openConfiguration();
  ASSERT_NE(slot, nullptr);
  block.reset();
  EXPECT_EQ(slot, nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ChartViews, DialogConfirmNeedsASourceAndKeysMapToButtons) {
  Fixture f;
  int confirmed = 0, cancelled = 0;
  ChartConfigDialog dialog(f.context(), ChartSpec{}, ChartConfigDialog::Mode::builder, "Done",
                           [&](const ChartSpec&) { ++confirmed; }, [&] { ++cancelled; });
  EXPECT_FALSE(dialog.canConfirm());
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &ret);
  EXPECT_EQ(confirmed, 0);

  // Choosing the source in the form applies the suggestion and shows the chart.
  auto* source = dialog.settings()->findChild<QComboBox*>("morva.chart.source");
  ASSERT_NE(source, nullptr);
  source->setCurrentIndex(1);
  emit source->activated(1);
  EXPECT_EQ(dialog.draft().sourceDatabaseId, "P");
  EXPECT_EQ(dialog.draft().chart.xProp, "team");
  EXPECT_TRUE(dialog.canConfirm());
  EXPECT_EQ(dialog.preview()->face(), ChartFace::chart);

  // The text mode prints the draft.
  dialog.setMode(ChartConfigDialog::Mode::formel);
  ASSERT_NE(dialog.dslEditor(), nullptr);
  EXPECT_EQ(dialog.dslEditor()->text(), "quelle(Projekte) | gruppiere(Team) | wert(anzahl())");

  QApplication::sendEvent(&dialog, &ret);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &esc);
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(cancelled, 1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ChartViews, PipelineEditorCompilesOncePerPauseAndKeepsTheLastGoodDraft) {
  Fixture f;
  ChartSpec draft = bySource("P");
  draft.chart.kind = model::ChartKind::donut;
  int writes = 0;
  ChartDslEditor editor(f.context(), {[&]() -> const ChartSpec& { return draft; },
                                      [&](ChartSpec s) {
                                        draft = std::move(s);
                                        ++writes;
                                      }});
  // Showing prints and compiles nothing.
  EXPECT_EQ(editor.text(), "quelle(Projekte) | gruppiere(Team) | wert(anzahl())");
  EXPECT_FALSE(editor.compilePending());

  for (const char* t : {"q", "qu", "quelle(P", "quelle(Projekte) | sortiere(name)"}) editor.setUserText(t);
  EXPECT_TRUE(editor.compilePending());
  EXPECT_EQ(writes, 0);
  editor.runPendingCompile();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(draft.chart.sortMode, model::ChartSortMode::labelAsc);
  EXPECT_EQ(draft.chart.kind, model::ChartKind::donut);  // kept from the base
  EXPECT_FALSE(draft.chart.xProp.has_value());

  const ChartSpec good = draft;
  editor.setUserText("quelle(Nirgends)");
  editor.runPendingCompile();
  EXPECT_EQ(draft, good);
  ASSERT_TRUE(editor.parseError().has_value());
  EXPECT_EQ(editor.errorLine(),
            "chart.errorAtPosition(chart.dsl.errUnknownSourceAvailable(Nirgends|Projekte)|7)");
  editor.setUserText("");
  editor.runPendingCompile();
  EXPECT_EQ(editor.parseError()->message, "chart.dsl.errEmptyPipeline");
}

TEST(ChartViews, ChartWidgetHoverFollowsThePlotBands) {
  model::ChartDataset data;
  data.labels = {"A", "B"};
  data.valueLabel = "Count";
  for (const char* l : {"A", "B"}) {
    model::ChartSlice s;
    s.key = s.label = l;
    s.value = 2;
    data.slices.push_back(s);
  }
  ChartBodyWidget w(kL10n);
  w.resize(400, 320);
  w.setInputs("DB", ChartConfig{}, data, Rgba::hex(0x3366FF));
  auto plot = w.plotFrame();
  ASSERT_TRUE(plot.has_value());
  const QPointF origin = w.chartAreaOrigin();
  auto move = [&](double x, double y) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y) + origin, QPointF(x, y) + origin, Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  };
  move(plot->x + plot->width * 0.75, plot->y + 5);
  EXPECT_EQ(w.hover().label, "B");
  move(plot->x + 1, plot->y + 5);
  EXPECT_EQ(w.hover().label, "A");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&w, &leave);
  EXPECT_FALSE(w.hover().label.has_value());
  // New inputs keep the hover point.
  w.setInputs("DB", ChartConfig{}, data, Rgba::hex(0x3366FF));
  EXPECT_EQ(w.hover().point.x, plot->x + 1);
  // It paints every face without trouble.
  for (auto kind : model::json::all_cases<model::ChartKind>()) {
    ChartConfig c;
    c.kind = kind;
    c.showValues = true;
    w.setInputs("DB", c, data, Rgba::hex(0x3366FF));
    EXPECT_FALSE(w.grab().isNull());
  }
  EXPECT_EQ(w.legend().size(), 0u);
}

// Every key the chart views look up is in both language tables.
class RecordingLocalizer : public model::testing::KeyLocalizer {
 public:
  std::string string(std::string_view key) const override {
    keys.emplace(key);
    return KeyLocalizer::string(key);
  }
  std::string format(std::string_view key, int64_t value) const override {
    keys.emplace(key);
    return KeyLocalizer::format(key, value);
  }
  std::string formatText(std::string_view key, std::string_view value) const override {
    keys.emplace(key);
    return KeyLocalizer::formatText(key, value);
  }
  std::string formatTexts(std::string_view key, const std::vector<std::string>& values) const override {
    keys.emplace(key);
    return KeyLocalizer::formatTexts(key, values);
  }
  mutable std::set<std::string> keys;
};

std::set<std::string> table_keys(const char* code) {
  std::ifstream in(std::string(MORVA_RESOURCES_DIR) + "/l10n-" + code + ".json");
  std::stringstream text;
  text << in.rdbuf();
  auto doc = model::json::parse(text.str());
  std::set<std::string> out;
  if (!doc || !doc->is_object()) return out;
  for (auto it = doc->begin(); it != doc->end(); ++it) out.insert(it.key());
  return out;
}

TEST(ChartViews, EveryTextKeyIsInBothLanguageTables) {
  Fixture f;
  RecordingLocalizer l10n;
  ChartContext context{f.model, l10n, [] { return Rgba::hex(0x3366FF); }};
  QWidget* slot = nullptr;
  auto show = [&](QWidget* w) {
    if (slot) slot->deleteLater();
    slot = w;
  };
  ChartSpec full = bySource("P");
  full.chart.agg = model::AggKind::sum;
  full.chart.valueProp = "n";
  full.chart.xProp = "date";
  addFilter(full);
  for (const auto& spec : {std::optional<ChartSpec>{}, std::optional<ChartSpec>(bySource("gone")),
                           std::optional<ChartSpec>(full)}) {
    ChartOverlay overlay(context, "b", spec, [](const ChartSpec&) {}, [] {}, show);
    overlay.openConfiguration();
    auto* dialog = dynamic_cast<ChartConfigDialog*>(slot);
    ASSERT_NE(dialog, nullptr);
    dialog->setMode(ChartConfigDialog::Mode::formel);
    dialog->dslEditor()->setUserText("x");
    dialog->dslEditor()->runPendingCompile();
    dialog->cancel();
  }
  model::ChartDataset coarse;
  coarse.coarsenedTo = model::ChartDateBucket::day;
  coarse.slices.resize(1);
  ChartBodyWidget body(l10n);
  for (const auto& data : {coarse, model::ChartDataset{}}) {
    body.setInputs("", ChartConfig{}, data, Rgba::hex(0x3366FF));
    body.grab();
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_GT(l10n.keys.size(), 40u);
  const auto de = table_keys("de");
  const auto en = table_keys("en");
  for (const auto& key : l10n.keys) {
    EXPECT_TRUE(de.count(key)) << "German table lacks " << key;
    EXPECT_TRUE(en.count(key)) << "English table lacks " << key;
  }
}

}  // namespace
}  // namespace morva::app::ui
