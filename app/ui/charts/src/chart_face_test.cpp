#include "morva/app/ui/charts/chart_face.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::ui {
namespace {

using model::ChartKind;
using model::OptionColor;
const model::testing::KeyLocalizer kL10n;
const Rgba kAccent = Rgba::hex(0x123456);

ChartSlice slice(std::string label, double value, std::optional<OptionColor> color = std::nullopt,
                 std::optional<std::string> series = std::nullopt) {
  ChartSlice s;
  s.key = label + (series ? "|" + *series : "");
  s.label = std::move(label);
  s.value = value;
  s.color = color;
  s.series = std::move(series);
  return s;
}

ChartConfig kind(ChartKind k) {
  ChartConfig c;
  c.kind = k;
  return c;
}

TEST(ChartFace, FaceAndHeight) {
  ChartDataset kpi;
  kpi.isKPI = true;
  kpi.slices = {slice("a", 1)};
  ChartDataset empty;
  ChartDataset some;
  some.slices = {slice("a", 1)};
  EXPECT_EQ(chartFace(kpi), ChartFace::keyFigure);
  EXPECT_EQ(chartFace(empty), ChartFace::empty);
  EXPECT_EQ(chartFace(some), ChartFace::chart);

  EXPECT_EQ(chartHeight(kind(ChartKind::bar)), 280);
  EXPECT_EQ(chartHeight(kind(ChartKind::number)), 140);
  for (double h : {0.0, 1e6, 77.5}) {
    ChartConfig c = kind(ChartKind::number);
    c.height = h;
    EXPECT_EQ(chartHeight(c), h);
  }
}

TEST(ChartFace, LegendVisibilityAndEntries) {
  ChartDataset single;
  single.slices = {slice("A", 2, OptionColor::blue), slice("B", 3)};
  ChartDataset series = single;
  series.seriesNames = {"X", "Y", "Z"};
  series.seriesColors = {OptionColor::red, OptionColor::green};

  struct Case {
    ChartKind kind;
    std::optional<bool> flag;
    const ChartDataset* data;
    bool visible;
  };
  const Case cases[] = {
      {ChartKind::bar, std::nullopt, &single, false}, {ChartKind::donut, std::nullopt, &single, true},
      {ChartKind::line, std::nullopt, &series, true}, {ChartKind::donut, false, &single, false},
      {ChartKind::bar, true, &single, true},
  };
  for (const auto& c : cases) {
    ChartConfig config = kind(c.kind);
    config.showLegend = c.flag;
    EXPECT_EQ(isLegendVisible(config, *c.data), c.visible);
  }

  // Series: as many chips as the shorter list, no values.
  EXPECT_EQ(legendEntries(kind(ChartKind::bar), series, kAccent),
            (std::vector<ChartLegendEntry>{{"X", Rgba::hex(0xFF8A80), std::nullopt},
                                           {"Y", Rgba::hex(0x7FD99A), std::nullopt}}));
  // Slices: palette or accent colour; values on donut chips only.
  EXPECT_EQ(legendEntries(kind(ChartKind::donut), single, kAccent),
            (std::vector<ChartLegendEntry>{{"A", Rgba::hex(0x9BB4FF), 2.0}, {"B", kAccent, 3.0}}));
  EXPECT_EQ(legendEntries(kind(ChartKind::bar), single, kAccent),
            (std::vector<ChartLegendEntry>{{"A", Rgba::hex(0x9BB4FF), std::nullopt}, {"B", kAccent, std::nullopt}}));
}

TEST(ChartFace, AccentFollowsTintAndSchemeButPaletteDoesNot) {
  const auto light = model::accent_palette(model::ColorScheme::light, model::PreviewAccentTint::red, std::nullopt).accent;
  const auto dark = model::accent_palette(model::ColorScheme::dark, model::PreviewAccentTint::red, std::nullopt).accent;
  EXPECT_NE(light, dark);
  EXPECT_EQ(sliceColor(slice("a", 1), light), light);
  EXPECT_EQ(sliceColor(slice("a", 1, OptionColor::blue), light), sliceColor(slice("a", 1, OptionColor::blue), dark));
}

TEST(ChartFace, HoverFindsTheLabelBandInThePlotFrame) {
  const std::vector<std::string> labels{"a", "b", "c", "d"};
  const RectF plot{40, 10, 400, 200};
  struct Case {
    double x, y;
    std::optional<std::string> label;
  };
  const Case cases[] = {{139, 50, "a"},          {140, 50, "b"},          {439.9, 50, "d"},
                        {440, 50, std::nullopt}, {39, 50, std::nullopt},  {100, 5, std::nullopt},
                        {100, 210, std::nullopt}, {40, 10, "a"}};
  for (const auto& c : cases) {
    ChartHover h = updateHover({}, PointF{c.x, c.y}, plot, labels);
    EXPECT_EQ(h.label, c.label) << c.x << "," << c.y;
    EXPECT_EQ(h.point, (PointF{c.x, c.y}));
  }
  ChartHover on = updateHover({}, PointF{150, 50}, plot, labels);
  // Leaving keeps the point and clears the label.
  ChartHover off = updateHover(on, std::nullopt, plot, labels);
  EXPECT_EQ(off.label, std::nullopt);
  EXPECT_EQ(off.point, (PointF{150, 50}));
  // No plot frame, a flat one, or no labels: nothing hovered.
  EXPECT_EQ(updateHover({}, PointF{150, 50}, std::nullopt, labels).label, std::nullopt);
  EXPECT_EQ(updateHover({}, PointF{150, 50}, RectF{40, 10, 0, 200}, labels).label, std::nullopt);
  EXPECT_EQ(updateHover({}, PointF{150, 50}, plot, {}).label, std::nullopt);
  // A tiny frame with a point inside stays within the labels.
  EXPECT_EQ(updateHover({}, PointF{1e-300, 0}, RectF{0, 0, 1e-300, 1}, labels).label, std::nullopt);
  EXPECT_EQ(updateHover({}, PointF{0.5e-300, 0}, RectF{0, 0, 1e-300, 1}, labels).label, "c");
}

TEST(ChartFace, TooltipPlaceAndContent) {
  EXPECT_EQ(tooltipOffset({700, 20}), (PointF{640, 0}));
  EXPECT_EQ(tooltipOffset({100, 100}), (PointF{112, 54}));

  ChartDataset single;
  single.valueLabel = "Count";
  single.isPercent = true;
  single.slices = {slice("A", 2.5), slice("B", 3)};
  auto t = tooltipContent("A", single, kAccent, kL10n);
  EXPECT_EQ(t.title, "A");
  EXPECT_TRUE(t.rows.empty());
  EXPECT_EQ(t.line, "Count: " + model::chartNumberText(true, 2.5, kL10n.language()));
  EXPECT_EQ(tooltipContent("gone", single, kAccent, kL10n).line,
            "Count: " + model::chartNumberText(true, 0, kL10n.language()));

  ChartDataset series;
  series.seriesNames = {"X", "Y"};
  series.seriesColors = {OptionColor::red, OptionColor::green};
  series.slices = {slice("A", 1, OptionColor::red, "X"), slice("B", 4, OptionColor::red, "X"),
                   slice("A", 2, OptionColor::green, "Y")};
  t = tooltipContent("A", series, kAccent, kL10n);
  EXPECT_FALSE(t.line.has_value());
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0].series, "X");
  EXPECT_EQ(t.rows[1].color, Rgba::hex(0x7FD99A));
  EXPECT_TRUE(tooltipContent("none", series, kAccent, kL10n).rows.empty());

  ChartHover hover{"A", {}};
  EXPECT_EQ(barOpacity(series.slices[0], hover), 1.0);
  EXPECT_EQ(barOpacity(series.slices[2], hover), 1.0);
  EXPECT_EQ(barOpacity(series.slices[1], hover), 0.45);
  EXPECT_EQ(barOpacity(series.slices[1], ChartHover{}), 1.0);
}

TEST(ChartFace, KeyFigureAndNotes) {
  ChartDataset kpi;
  kpi.isKPI = true;
  kpi.valueLabel = "Sum";
  EXPECT_EQ(keyFigureText(kpi, kL10n), "\u2014");
  kpi.kpiValue = 12.345;
  EXPECT_EQ(keyFigureText(kpi, kL10n), model::chartNumberText(false, 12.345, kL10n.language()));
  EXPECT_EQ(keyFigureCaption(kpi, "", kL10n), "Sum \u00B7 common.untitled");
  EXPECT_EQ(keyFigureCaption(kpi, "Projekte", kL10n), "Sum \u00B7 Projekte");
  EXPECT_EQ(coarsenedNote(model::ChartDateBucket::week, kL10n), "chart.coarsened(chart.unitWeeks)");
  EXPECT_EQ(coarsenedNote(model::ChartDateBucket::month, kL10n), "chart.coarsened(chart.unitMonths)");
}

}  // namespace
}  // namespace morva::app::ui
