#include "morva/app/ui/charts/chart_body_widget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace morva::app::ui {
namespace {

constexpr double kPad = 6;        // above and below the whole view
constexpr double kGap = 10;       // between its parts
constexpr double kAxisRight = 44; // room for the y labels at the trailing edge
constexpr double kAxisBottom = 20;
constexpr double kPlotTop = 18;   // room for the value labels above bars

QString qs(const std::string& s) { return QString::fromStdString(s); }

QColor qc(const Rgba& c) { return QColor(c.r, c.g, c.b, static_cast<int>(std::lround(c.opacity * 255))); }

QFont sized_font(double size, QFont::Weight weight = QFont::Normal) {
  QFont f;
  f.setPointSizeF(size);
  f.setWeight(weight);
  return f;
}

// The adaptive text colours: primary, secondary and tertiary levels.
QColor text_color(const QWidget* w, double level) {
  QColor c = w->palette().color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(level));
  return c;
}

double nice_step(double span) {
  const double raw = span / 4;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (raw <= m * mag) return m * mag;
  }
  return 10 * mag;
}

}  // namespace

ChartBodyWidget::ChartBodyWidget(const model::Localizer& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ChartBodyWidget::setInputs(std::string databaseName, ChartConfig config, ChartDataset dataset, Rgba accent) {
  databaseName_ = std::move(databaseName);
  config_ = std::move(config);
  dataset_ = std::move(dataset);
  accent_ = accent;
  updateGeometry();
  update();
}

std::optional<RectF> ChartBodyWidget::plotFrame() const {
  if (face() != ChartFace::chart || config_.kind == model::ChartKind::donut ||
      config_.kind == model::ChartKind::number) {
    return std::nullopt;
  }
  const double h = chartHeight(config_);
  return RectF{4, kPlotTop, std::max(0.0, width() - 4 - kAxisRight), std::max(0.0, h - kPlotTop - kAxisBottom)};
}

QPointF ChartBodyWidget::chartAreaOrigin() const { return {0, kPad}; }

std::vector<ChartLegendEntry> ChartBodyWidget::legend() const {
  if (face() != ChartFace::chart || !isLegendVisible(config_, dataset_)) return {};
  return legendEntries(config_, dataset_, accent_);
}

double ChartBodyWidget::layoutLegend(double width, std::vector<QRectF>* chips) const {
  const QFontMetricsF label(sized_font(11));
  const QFontMetricsF value(sized_font(11, QFont::Medium));
  double x = 0, y = 0, line = 0;
  for (const auto& e : legend()) {
    double w = 7 + 7 + 5 + label.horizontalAdvance(qs(e.label)) + 7;
    if (e.value) w += 5 + value.horizontalAdvance(qs(model::chartNumberText(dataset_.isPercent, *e.value, l10n_.language())));
    const double h = std::max(7.0, label.height()) + 6;
    if (x > 0 && x + w > width) {
      x = 0;
      y += line + 6;
      line = 0;
    }
    if (chips) chips->push_back(QRectF(x, y, w, h));
    x += w + 6;
    line = std::max(line, h);
  }
  return line > 0 ? y + line : 0;
}

double ChartBodyWidget::contentHeight(double width) const {
  const double h = chartHeight(config_);
  switch (face()) {
    case ChartFace::keyFigure: return 8 + QFontMetricsF(sized_font(34, QFont::DemiBold)).height() + 4 +
                                      QFontMetricsF(sized_font(12)).height() + 8;
    case ChartFace::empty: return h;
    case ChartFace::chart: break;
  }
  double total = h;
  const double legend = layoutLegend(width, nullptr);
  if (legend > 0) total += kGap + legend;
  if (dataset_.coarsenedTo) total += kGap + QFontMetricsF(sized_font(11)).height();
  return total;
}

int ChartBodyWidget::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(std::clamp(contentHeight(width), 0.0, 1e6) + 2 * kPad));
}

QSize ChartBodyWidget::sizeHint() const { return {400, heightForWidth(std::max(width(), 400))}; }

std::pair<double, double> ChartBodyWidget::valueRange() const {
  double lo = 0, hi = 0;
  const bool stacked = config_.kind != model::ChartKind::line;
  std::map<std::string, std::pair<double, double>> sums;  // per label: negative, positive
  for (const auto& s : dataset_.slices) {
    if (!std::isfinite(s.value)) continue;
    if (stacked) {
      auto& [neg, pos] = sums[s.label];
      (s.value < 0 ? neg : pos) += s.value;
      lo = std::min(lo, neg);
      hi = std::max(hi, pos);
    } else {
      lo = std::min(lo, s.value);
      hi = std::max(hi, s.value);
    }
  }
  if (!(hi > lo)) hi = lo + 1;
  const double step = nice_step(hi - lo);
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step};
}

void ChartBodyWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  const double h = chartHeight(config_);
  const QRectF area(0, kPad, w, std::clamp(h, 0.0, 1e6));
  switch (face()) {
    case ChartFace::keyFigure: paintKeyFigure(p, QRectF(0, kPad, w, contentHeight(w))); return;
    case ChartFace::empty: paintEmpty(p, area); return;
    case ChartFace::chart: break;
  }
  p.save();
  p.translate(area.topLeft());
  if (config_.kind == model::ChartKind::number) {
    paintKeyFigure(p, QRectF(0, 0, w, area.height()));
  } else if (config_.kind == model::ChartKind::donut) {
    paintDonut(p, QRectF(0, 0, w, area.height()));
  } else if (auto plot = plotFrame()) {
    const auto [lo, hi] = valueRange();
    paintAxes(p, *plot, lo, hi);
    if (config_.kind == model::ChartKind::bar) {
      paintBars(p, *plot, lo, hi);
    } else {
      paintLines(p, *plot, lo, hi);
    }
  }
  p.restore();

  double y = area.bottom();
  std::vector<QRectF> chips;
  const double legendHeight = layoutLegend(w, &chips);
  if (legendHeight > 0) {
    y += kGap;
    const auto entries = legend();
    for (size_t i = 0; i < chips.size(); ++i) {
      QRectF chip = chips[i].translated(0, y);
      p.setPen(Qt::NoPen);
      p.setBrush(text_color(this, 0.05));
      p.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
      p.setBrush(qc(entries[i].color));
      p.drawEllipse(QRectF(chip.left() + 7, chip.center().y() - 3.5, 7, 7));
      p.setFont(sized_font(11));
      p.setPen(text_color(this, 0.6));
      QRectF text = chip.adjusted(7 + 7 + 5, 0, -7, 0);
      p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, qs(entries[i].label));
      if (entries[i].value) {
        p.setFont(sized_font(11, QFont::Medium));
        p.setPen(text_color(this, 1));
        p.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
                   qs(model::chartNumberText(dataset_.isPercent, *entries[i].value, l10n_.language())));
      }
    }
    y += legendHeight;
  }
  if (dataset_.coarsenedTo) {
    y += kGap;
    p.setFont(sized_font(11));
    p.setPen(text_color(this, 0.35));
    p.drawText(QRectF(0, y, w, QFontMetricsF(sized_font(11)).height()), Qt::AlignLeft | Qt::AlignVCenter,
               qs(coarsenedNote(*dataset_.coarsenedTo, l10n_)));
  }
  if (hover_.label && plotFrame()) paintTooltip(p, area.topLeft());
}

void ChartBodyWidget::paintKeyFigure(QPainter& p, QRectF box) const {
  const QFont big = sized_font(34, QFont::DemiBold);
  const double top = box.top() + 8;
  const double bigHeight = QFontMetricsF(big).height();
  p.setFont(big);
  p.setPen(text_color(this, 1));
  p.drawText(QRectF(box.left(), top, box.width(), bigHeight), Qt::AlignLeft | Qt::AlignVCenter,
             qs(keyFigureText(dataset_, l10n_)));
  p.setFont(sized_font(12));
  p.setPen(text_color(this, 0.6));
  p.drawText(QRectF(box.left(), top + bigHeight + 4, box.width(), QFontMetricsF(sized_font(12)).height()),
             Qt::AlignLeft | Qt::AlignVCenter, qs(keyFigureCaption(dataset_, databaseName_, l10n_)));
}

void ChartBodyWidget::paintEmpty(QPainter& p, QRectF box) const {
  const QFont title = sized_font(13, QFont::Medium);
  const QFont hint = sized_font(11.5);
  const double th = QFontMetricsF(title).height();
  const double hh = QFontMetricsF(hint).height();
  const double top = box.center().y() - (th + 6 + hh) / 2;
  p.setFont(title);
  p.setPen(text_color(this, 0.6));
  p.drawText(QRectF(box.left(), top, box.width(), th), Qt::AlignCenter, qs(l10n_.string("chart.emptyData")));
  p.setFont(hint);
  p.setPen(text_color(this, 0.35));
  p.drawText(QRectF(box.left(), top + th + 6, box.width(), hh), Qt::AlignCenter,
             qs(l10n_.string("chart.emptyDataHint")));
}

void ChartBodyWidget::paintAxes(QPainter& p, const RectF& plot, double lo, double hi) const {
  const double step = nice_step(hi - lo);
  QPen grid(text_color(this, 0.08), 0.5, Qt::CustomDashLine);
  grid.setDashPattern({6, 6});  // 3 on, 3 off at a width of 0.5
  p.setFont(sized_font(10.5));
  for (double v = lo; v <= hi + step / 2; v += step) {
    const double y = plot.y + plot.height * (1 - (v - lo) / (hi - lo));
    p.setPen(grid);
    p.drawLine(QPointF(plot.x, y), QPointF(plot.x + plot.width, y));
    p.setPen(text_color(this, 0.35));
    p.drawText(QRectF(plot.x + plot.width + 4, y - 8, kAxisRight - 4, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QString::number(v, 'g', 6));
  }
  const auto& labels = dataset_.labels;
  if (labels.empty()) return;
  const double band = plot.width / static_cast<double>(labels.size());
  const QFontMetricsF fm(sized_font(10.5));
  double lastRight = -1e9;
  for (size_t i = 0; i < labels.size(); ++i) {
    const QString text = qs(labels[i]);
    const double cx = plot.x + band * (static_cast<double>(i) + 0.5);
    const double tw = fm.horizontalAdvance(text);
    if (cx - tw / 2 < lastRight + 4) continue;  // skip labels that would collide
    p.drawText(QRectF(cx - tw / 2, plot.y + plot.height + 3, tw, kAxisBottom - 3), Qt::AlignCenter, text);
    lastRight = cx + tw / 2;
  }
}

void ChartBodyWidget::paintBars(QPainter& p, const RectF& plot, double lo, double hi) const {
  const auto& labels = dataset_.labels;
  if (labels.empty()) return;
  const double band = plot.width / static_cast<double>(labels.size());
  auto yOf = [&](double v) { return plot.y + plot.height * (1 - (v - lo) / (hi - lo)); };
  std::map<std::string, std::pair<double, double>> stacks;  // negative and positive tops per label
  const bool values = config_.showValues.value_or(false) && dataset_.seriesNames.empty();
  for (const auto& s : dataset_.slices) {
    auto at = std::find(labels.begin(), labels.end(), s.label);
    if (at == labels.end() || !std::isfinite(s.value)) continue;
    const double cx = plot.x + band * (static_cast<double>(at - labels.begin()) + 0.5);
    auto& [neg, pos] = stacks[s.label];
    double& base = s.value < 0 ? neg : pos;
    const double y0 = yOf(base), y1 = yOf(base + s.value);
    base += s.value;
    const QRectF bar(cx - band * 0.3, std::min(y0, y1), band * 0.6, std::abs(y1 - y0));
    p.setOpacity(barOpacity(s, hover_));
    p.setPen(Qt::NoPen);
    p.setBrush(qc(sliceColor(s, accent_)));
    p.drawRoundedRect(bar, 3, 3);
    if (values) {
      p.setFont(sized_font(10, QFont::Medium));
      p.setPen(text_color(this, 0.6));
      p.drawText(QRectF(cx - band / 2, bar.top() - 3 - 14, band, 14), Qt::AlignHCenter | Qt::AlignBottom,
                 qs(model::chartNumberText(dataset_.isPercent, s.value, l10n_.language())));
    }
  }
  p.setOpacity(1);
}

void ChartBodyWidget::paintLines(QPainter& p, const RectF& plot, double lo, double hi) const {
  const auto& labels = dataset_.labels;
  if (labels.empty()) return;
  const double band = plot.width / static_cast<double>(labels.size());
  auto yOf = [&](double v) { return plot.y + plot.height * (1 - (v - lo) / (hi - lo)); };
  const bool area = config_.kind == model::ChartKind::area;
  // Series in order of first appearance; areas stack in that order.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const ChartSlice*>> bySeries;
  for (const auto& s : dataset_.slices) {
    const std::string key = s.series.value_or("");
    if (!bySeries.count(key)) order.push_back(key);
    bySeries[key].push_back(&s);
  }
  std::map<std::string, double> stackBase;
  for (const auto& key : order) {
    QPolygonF top, bottom;
    const Rgba color = sliceColor(*bySeries[key].front(), accent_);
    std::vector<std::pair<QPointF, const ChartSlice*>> points;
    for (const ChartSlice* s : bySeries[key]) {
      auto at = std::find(labels.begin(), labels.end(), s->label);
      if (at == labels.end() || !std::isfinite(s->value)) continue;
      const double x = plot.x + band * (static_cast<double>(at - labels.begin()) + 0.5);
      double base = area ? stackBase[s->label] : 0;
      const QPointF pt(x, yOf(base + s->value));
      top << pt;
      bottom.prepend(QPointF(x, yOf(base)));
      if (area) stackBase[s->label] = base + s->value;
      points.emplace_back(pt, s);
    }
    if (top.isEmpty()) continue;
    if (area) {
      QLinearGradient g(0, plot.y, 0, plot.y + plot.height);
      g.setColorAt(0, qc(color.with_opacity(0.22)));
      g.setColorAt(1, qc(color.with_opacity(0.03)));
      p.setPen(Qt::NoPen);
      p.setBrush(g);
      p.drawPolygon(top + bottom);
    }
    QPen line(qc(color), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    line.setMiterLimit(10);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(top);
    for (const auto& [pt, s] : points) {
      if (hover_.label != s->label) continue;
      p.setPen(Qt::NoPen);
      p.setBrush(qc(sliceColor(*s, accent_)));
      p.drawEllipse(pt, 3.5, 3.5);
    }
  }
}

void ChartBodyWidget::paintDonut(QPainter& p, QRectF area) const {
  double total = 0;
  for (const auto& s : dataset_.slices) {
    if (std::isfinite(s.value) && s.value > 0) total += s.value;
  }
  const double outer = std::max(0.0, std::min(area.width(), area.height()) / 2 - 4);
  const double inner = outer * 0.62;
  const QPointF c = area.center();
  if (total > 0 && outer > 0) {
    double start = 90;  // degrees, counter-clockwise in Qt: draw clockwise from the top
    for (const auto& s : dataset_.slices) {
      if (!std::isfinite(s.value) || s.value <= 0) continue;
      const double sweep = -360 * s.value / total;
      // The angular inset: half of 1.5 points at the middle radius on each side.
      const double inset = std::min(std::abs(sweep) / 2, 0.75 / ((outer + inner) / 2) * 180 / M_PI);
      QPainterPath path;
      const QRectF o(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
      const QRectF i(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
      path.arcMoveTo(o, start - inset);
      path.arcTo(o, start - inset, sweep + 2 * inset);
      path.arcTo(i, start + sweep + inset, -(sweep + 2 * inset));
      path.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(qc(sliceColor(s, accent_)));
      p.drawPath(path);
      start += sweep;
    }
  }
  double sum = 0;
  for (const auto& s : dataset_.slices) sum += s.value;
  const QFont big = sized_font(22, QFont::DemiBold);
  const QFont small = sized_font(11);
  const double bh = QFontMetricsF(big).height(), sh = QFontMetricsF(small).height();
  const double top = c.y() - (bh + 2 + sh) / 2;
  p.setFont(big);
  p.setPen(text_color(this, 1));
  p.drawText(QRectF(c.x() - inner, top, 2 * inner, bh), Qt::AlignCenter,
             qs(model::chartNumberText(dataset_.isPercent, sum, l10n_.language())));
  p.setFont(small);
  p.setPen(text_color(this, 0.6));
  p.drawText(QRectF(c.x() - inner, top + bh + 2, 2 * inner, sh), Qt::AlignCenter, qs(dataset_.valueLabel));
}

void ChartBodyWidget::paintTooltip(QPainter& p, QPointF origin) const {
  const TooltipContent t = tooltipContent(*hover_.label, dataset_, accent_, l10n_);
  const QFont title = sized_font(11, QFont::DemiBold);
  const QFont body = sized_font(11);
  const QFontMetricsF tf(title), bf(body);
  double w = tf.horizontalAdvance(qs(t.title));
  double h = tf.height();
  for (const auto& r : t.rows) {
    w = std::max(w, 6 + 5 + bf.horizontalAdvance(qs(r.series)) + 5 + bf.horizontalAdvance(qs(r.value)));
    h += 3 + bf.height();
  }
  if (t.line) {
    w = std::max(w, bf.horizontalAdvance(qs(*t.line)));
    h += 3 + bf.height();
  }
  const PointF off = tooltipOffset(hover_.point);
  const QRectF card(origin.x() + off.x, origin.y() + off.y, w + 18, h + 12);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 46));
  p.drawRoundedRect(card.translated(0, 4), 8, 8);
  p.setBrush(palette().color(QPalette::Window));
  p.drawRoundedRect(card, 8, 8);
  p.setPen(QPen(text_color(this, 0.08), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(card, 8, 8);
  double y = card.top() + 6;
  p.setFont(title);
  p.setPen(text_color(this, 1));
  p.drawText(QRectF(card.left() + 9, y, w, tf.height()), Qt::AlignLeft | Qt::AlignVCenter, qs(t.title));
  y += tf.height();
  p.setFont(body);
  for (const auto& r : t.rows) {
    y += 3;
    p.setPen(Qt::NoPen);
    p.setBrush(qc(r.color));
    p.drawEllipse(QRectF(card.left() + 9, y + bf.height() / 2 - 3, 6, 6));
    p.setPen(text_color(this, 0.6));
    const double sx = card.left() + 9 + 6 + 5;
    p.drawText(QRectF(sx, y, w, bf.height()), Qt::AlignLeft | Qt::AlignVCenter, qs(r.series));
    p.setPen(text_color(this, 1));
    p.drawText(QRectF(sx + bf.horizontalAdvance(qs(r.series)) + 5, y, w, bf.height()),
               Qt::AlignLeft | Qt::AlignVCenter, qs(r.value));
    y += bf.height();
  }
  if (t.line) {
    y += 3;
    p.setPen(text_color(this, 0.6));
    p.drawText(QRectF(card.left() + 9, y, w, bf.height()), Qt::AlignLeft | Qt::AlignVCenter, qs(*t.line));
  }
}

void ChartBodyWidget::mouseMoveEvent(QMouseEvent* event) {
  const auto plot = plotFrame();
  if (!plot) return;
  const QPointF at = event->position() - chartAreaOrigin();
  ChartHover next = updateHover(hover_, PointF{at.x(), at.y()}, plot, dataset_.labels);
  if (next != hover_) {
    hover_ = std::move(next);
    update();
  }
}

void ChartBodyWidget::leaveEvent(QEvent*) {
  ChartHover next = updateHover(hover_, std::nullopt, plotFrame(), dataset_.labels);
  if (next != hover_) {
    hover_ = std::move(next);
    update();
  }
}

}  // namespace morva::app::ui
