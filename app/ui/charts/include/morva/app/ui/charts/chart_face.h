#pragma once
// What a chart view draws, decided without any widget: the face, the
// height, the colours of slices and legend chips, the hovered x slot, the
// tooltip's place and content and the coarsening note. The chart widget
// paints exactly what these functions give, so they carry the behaviour
// and the tests.
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/appearance.h"
#include "morva/app/model/charts/chart_dataset.h"
#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/localizer.h"

namespace morva::app::ui {

using model::ChartConfig;
using model::ChartDataset;
using model::ChartSlice;
using model::Rgba;

enum class ChartFace { keyFigure, chart, empty };

// Key figure for key-figure datasets whatever the kind, the chart when
// there are slices, else the empty face.
ChartFace chartFace(const ChartDataset& dataset);

// The configured height, else 140 for kind number and 280 for the others;
// used as it is, without bounds.
double chartHeight(const ChartConfig& config);

// The configured flag, else on for donuts and for charts with series.
bool isLegendVisible(const ChartConfig& config, const ChartDataset& dataset);

// The fixed chart colour of an option colour, the same in both schemes.
Rgba chartPaletteColor(model::OptionColor color);

// The slice's palette colour, else the accent colour.
Rgba sliceColor(const ChartSlice& slice, const Rgba& accent);

struct ChartLegendEntry {
  std::string label;
  Rgba color;
  std::optional<double> value;
  friend bool operator==(const ChartLegendEntry&, const ChartLegendEntry&) = default;
};

// One chip per series (as many as both lists have), else one per slice,
// with the slice's value for donuts only.
std::vector<ChartLegendEntry> legendEntries(const ChartConfig& config, const ChartDataset& dataset,
                                            const Rgba& accent);

struct PointF {
  double x = 0, y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};
struct RectF {
  double x = 0, y = 0, width = 0, height = 0;
  // Half-open: the right and bottom edges lie outside.
  bool contains(PointF p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

// The hover state of a chart: the last pointer position and the x label
// under it. Both survive new inputs from the owner.
struct ChartHover {
  std::optional<std::string> label;
  PointF point;
  friend bool operator==(const ChartHover&, const ChartHover&) = default;
};

// A pointer event over the chart area: a position, or none when the
// pointer left. `plot` is the plot frame in the same coordinates, when
// known. The x labels lie in equal bands across the plot frame.
ChartHover updateHover(const ChartHover& state, std::optional<PointF> pointer, std::optional<RectF> plot,
                       const std::vector<std::string>& labels);

// Where the tooltip's top-left corner goes, relative to the chart area.
PointF tooltipOffset(PointF hoverPoint);

struct TooltipRow {
  Rgba color;
  std::string series;
  std::string value;
  friend bool operator==(const TooltipRow&, const TooltipRow&) = default;
};
struct TooltipContent {
  std::string title;
  std::vector<TooltipRow> rows;      // with series: one per slice at the label
  std::optional<std::string> line;   // without series: "value label: value"
  friend bool operator==(const TooltipContent&, const TooltipContent&) = default;
};
TooltipContent tooltipContent(const std::string& hoverLabel, const ChartDataset& dataset, const Rgba& accent,
                              const model::Localizer& l10n);

// The note under a chart whose dates were coarsened.
std::string coarsenedNote(model::ChartDateBucket bucket, const model::Localizer& l10n);

// The key figure's two lines: the value ("—" without one) and the caption.
std::string keyFigureText(const ChartDataset& dataset, const model::Localizer& l10n);
std::string keyFigureCaption(const ChartDataset& dataset, const std::string& databaseName,
                             const model::Localizer& l10n);

// Bars are dimmed to this opacity while another label is hovered.
double barOpacity(const ChartSlice& slice, const ChartHover& hover);

}  // namespace morva::app::ui
