#pragma once
// Draws one computed chart with QPainter: the key figure, a bar, line,
// area or donut chart with its legend and coarsening note, or the empty
// face. It computes no data; its owner hands it the database name, the
// chart settings, the dataset and the accent colour, and may replace them
// at any time. The hover state survives such updates. Main thread only.
#include <QWidget>

#include <optional>
#include <string>

#include "morva/app/model/types/localizer.h"
#include "morva/app/ui/charts/chart_face.h"

namespace morva::app::ui {

class ChartBodyWidget : public QWidget {
 public:
  ChartBodyWidget(const model::Localizer& l10n, QWidget* parent = nullptr);

  void setInputs(std::string databaseName, ChartConfig config, ChartDataset dataset, Rgba accent);

  const ChartHover& hover() const { return hover_; }
  ChartFace face() const { return chartFace(dataset_); }
  // The plot frame in the chart area's coordinates (origin at its top-left);
  // none for faces without one.
  std::optional<RectF> plotFrame() const;
  // The chart area's top-left corner in widget coordinates.
  QPointF chartAreaOrigin() const;
  // The legend chips as drawn, in order.
  std::vector<ChartLegendEntry> legend() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void paintKeyFigure(QPainter& p, QRectF box) const;
  void paintEmpty(QPainter& p, QRectF box) const;
  void paintBars(QPainter& p, const RectF& plot, double lo, double hi) const;
  void paintLines(QPainter& p, const RectF& plot, double lo, double hi) const;
  void paintDonut(QPainter& p, QRectF area) const;
  void paintAxes(QPainter& p, const RectF& plot, double lo, double hi) const;
  void paintTooltip(QPainter& p, QPointF origin) const;
  // The legend chips laid out in rows at `width`; returns the total height.
  double layoutLegend(double width, std::vector<QRectF>* chips) const;
  std::pair<double, double> valueRange() const;
  double contentHeight(double width) const;

  const model::Localizer& l10n_;
  std::string databaseName_;
  ChartConfig config_;
  ChartDataset dataset_;
  Rgba accent_;
  ChartHover hover_;
};

}  // namespace morva::app::ui
