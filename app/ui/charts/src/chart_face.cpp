#include "morva/app/ui/charts/chart_face.h"

#include <algorithm>
#include <cmath>

namespace morva::app::ui {

using model::ChartKind;
using model::OptionColor;

ChartFace chartFace(const ChartDataset& dataset) {
  if (dataset.isKPI) return ChartFace::keyFigure;
  return dataset.slices.empty() ? ChartFace::empty : ChartFace::chart;
}

double chartHeight(const ChartConfig& config) {
  if (config.height) return *config.height;
  return config.kind == ChartKind::number ? 140 : 280;
}

bool isLegendVisible(const ChartConfig& config, const ChartDataset& dataset) {
  if (config.showLegend) return *config.showLegend;
  return config.kind == ChartKind::donut || !dataset.seriesNames.empty();
}

Rgba chartPaletteColor(OptionColor color) {
  switch (color) {
    case OptionColor::gray: return Rgba::hex(0xAEAEB4);
    case OptionColor::slate: return Rgba::hex(0x94A3B8);
    case OptionColor::brown: return Rgba::hex(0xC99A76);
    case OptionColor::red: return Rgba::hex(0xFF8A80);
    case OptionColor::orange: return Rgba::hex(0xFFB765);
    case OptionColor::amber: return Rgba::hex(0xF7BD4D);
    case OptionColor::yellow: return Rgba::hex(0xE6C86A);
    case OptionColor::lime: return Rgba::hex(0xB6D96A);
    case OptionColor::green: return Rgba::hex(0x7FD99A);
    case OptionColor::emerald: return Rgba::hex(0x55D3A0);
    case OptionColor::teal: return Rgba::hex(0x8FC0C0);
    case OptionColor::cyan: return Rgba::hex(0x57CBE0);
    case OptionColor::blue: return Rgba::hex(0x9BB4FF);
    case OptionColor::indigo: return Rgba::hex(0x8F9BFF);
    case OptionColor::violet: return Rgba::hex(0xC191FF);
    case OptionColor::purple: return Rgba::hex(0xC48CF0);
    case OptionColor::magenta: return Rgba::hex(0xEC7BD8);
    case OptionColor::pink: return Rgba::hex(0xF281B3);
    case OptionColor::rose: return Rgba::hex(0xFF8FA3);
  }
  return Rgba::hex(0xAEAEB4);
}

Rgba sliceColor(const ChartSlice& slice, const Rgba& accent) {
  return slice.color ? chartPaletteColor(*slice.color) : accent;
}

std::vector<ChartLegendEntry> legendEntries(const ChartConfig& config, const ChartDataset& dataset,
                                            const Rgba& accent) {
  std::vector<ChartLegendEntry> out;
  if (!dataset.seriesNames.empty()) {
    const size_t n = std::min(dataset.seriesNames.size(), dataset.seriesColors.size());
    for (size_t i = 0; i < n; ++i) {
      out.push_back({dataset.seriesNames[i], chartPaletteColor(dataset.seriesColors[i]), std::nullopt});
    }
    return out;
  }
  const bool donut = config.kind == ChartKind::donut;
  for (const auto& s : dataset.slices) {
    out.push_back({s.label, sliceColor(s, accent), donut ? std::optional<double>(s.value) : std::nullopt});
  }
  return out;
}

ChartHover updateHover(const ChartHover& state, std::optional<PointF> pointer, std::optional<RectF> plot,
                       const std::vector<std::string>& labels) {
  ChartHover out = state;
  if (!pointer) {
    out.label.reset();
    return out;
  }
  out.point = *pointer;
  out.label.reset();
  const auto n = static_cast<double>(labels.size());
  if (!plot || !(plot->width > 0) || labels.empty() || !plot->contains(*pointer)) return out;
  const double slot = std::floor(n * (pointer->x - plot->x) / plot->width);
  // Compare as doubles first: a huge quotient must not overflow the cast.
  size_t i = 0;
  if (slot >= n - 1) {
    i = labels.size() - 1;
  } else if (slot >= 1) {
    i = static_cast<size_t>(slot);
  }
  out.label = labels[i];
  return out;
}

PointF tooltipOffset(PointF p) { return {std::min(p.x + 12, 640.0), std::max(p.y - 46, 0.0)}; }

TooltipContent tooltipContent(const std::string& hoverLabel, const ChartDataset& dataset, const Rgba& accent,
                              const model::Localizer& l10n) {
  TooltipContent out;
  out.title = hoverLabel;
  const ChartSlice* first = nullptr;
  for (const auto& s : dataset.slices) {
    if (s.label != hoverLabel) continue;
    if (!first) first = &s;
    if (!dataset.seriesNames.empty()) {
      out.rows.push_back({sliceColor(s, accent), s.series.value_or(""),
                          model::chartNumberText(dataset.isPercent, s.value, l10n.language())});
    }
  }
  if (dataset.seriesNames.empty()) {
    out.line = dataset.valueLabel + ": " +
               model::chartNumberText(dataset.isPercent, first ? first->value : 0, l10n.language());
  }
  return out;
}

std::string coarsenedNote(model::ChartDateBucket bucket, const model::Localizer& l10n) {
  std::string_view unit = "chart.unitMonths";
  if (bucket == model::ChartDateBucket::day) unit = "chart.unitDays";
  if (bucket == model::ChartDateBucket::week) unit = "chart.unitWeeks";
  return l10n.formatText("chart.coarsened", l10n.string(unit));
}

std::string keyFigureText(const ChartDataset& dataset, const model::Localizer& l10n) {
  if (!dataset.kpiValue) return "\u2014";
  return model::chartNumberText(dataset.isPercent, *dataset.kpiValue, l10n.language());
}

std::string keyFigureCaption(const ChartDataset& dataset, const std::string& databaseName,
                             const model::Localizer& l10n) {
  return dataset.valueLabel + " \u00B7 " + (databaseName.empty() ? l10n.string("common.untitled") : databaseName);
}

double barOpacity(const ChartSlice& slice, const ChartHover& hover) {
  return !hover.label || *hover.label == slice.label ? 1.0 : 0.45;
}

}  // namespace morva::app::ui
