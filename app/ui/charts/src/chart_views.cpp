#include "morva/app/ui/charts/chart_views.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "morva/app/model/charts/chart_dsl.h"
#include "morva/app/model/filters/filter_dsl.h"
#include "morva/app/model/identifiers/parity_identifiers.h"
#include "morva/app/ui/charts/chart_body_widget.h"
#include "morva/app/ui/charts/chart_draft_form.h"

namespace morva::app::ui {
namespace {

using model::ChartSpec;

QString qs(const std::string& s) { return QString::fromStdString(s); }

QFont sized_font(double size, QFont::Weight weight = QFont::Normal) {
  QFont f;
  f.setPointSizeF(size);
  f.setWeight(weight);
  return f;
}

QLabel* label(const std::string& text, double size, double level, QWidget* parent,
              QFont::Weight weight = QFont::Normal) {
  auto* l = new QLabel(qs(text), parent);
  l->setFont(sized_font(size, weight));
  l->setWordWrap(true);
  QPalette pal = l->palette();
  QColor c = pal.color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(level));
  pal.setColor(QPalette::WindowText, c);
  l->setPalette(pal);
  return l;
}

bool dark(const QWidget* w) { return w->palette().color(QPalette::Window).lightnessF() < 0.5; }

// The application's error red for the colour scheme.
QColor scheme_red(const QWidget* w) { return dark(w) ? QColor(255, 138, 128) : QColor(194, 46, 40); }

}  // namespace

// ---- Pipeline text.

ChartDslEditor::ChartDslEditor(ChartContext context, ChartDraftBinding draft, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), draft_(std::move(draft)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(label(context_.l10n.string("chart.sectionDataFunction"), 10.5, 0.6, this, QFont::DemiBold));
  edit_ = new QPlainTextEdit(this);
  edit_->setObjectName(QStringLiteral("morva.chart.pipelineText"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(12);
  edit_->setFont(mono);
  edit_->setFixedHeight(120);
  layout->addWidget(edit_);
  error_ = label("", 11, 1, this);
  QPalette pal = error_->palette();
  pal.setColor(QPalette::WindowText, scheme_red(this));
  error_->setPalette(pal);
  layout->addWidget(error_);
  hints_ = label(context_.l10n.formatText(
                     "chart.example",
                     "quelle(Aufgaben) | filter(Status != \"Erledigt\") | gruppiere(Status) | wert(anzahl())") +
                     "\n" + context_.l10n.string("chart.stagesHint"),
                 11, 0.35, this);
  layout->addWidget(hints_);
  properties_ = label("", 11, 0.35, this);
  layout->addWidget(properties_);
  layout->addStretch(1);

  // Showing the editor prints the draft; this is no edit and compiles nothing.
  edit_->setPlainText(qs(model::chartDSLText(draft_.get(), context_.model.databaseDefs(), context_.l10n)));
  timer_.setSingleShot(true);
  timer_.setInterval(kDebounceMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { compile(); });
  QObject::connect(edit_, &QPlainTextEdit::textChanged, this, [this] { timer_.start(); });
  refreshLines();
}

QString ChartDslEditor::text() const { return edit_->toPlainText(); }

void ChartDslEditor::setUserText(const QString& text) { edit_->setPlainText(text); }

void ChartDslEditor::runPendingCompile() {
  if (!timer_.isActive()) return;
  timer_.stop();
  compile();
}

QString ChartDslEditor::errorLine() const { return parseError_ ? error_->text() : QString(); }

void ChartDslEditor::compile() {
  const std::string text = edit_->toPlainText().toStdString();
  auto spec = model::compileChartDSL(text, context_.model.databaseDefs(), draft_.get(), context_.l10n);
  if (!spec) {
    parseError_ = spec.error();
  } else {
    parseError_.reset();
    draft_.set(std::move(*spec));
  }
  refreshLines();
}

void ChartDslEditor::refreshLines() {
  if (parseError_) {
    error_->setText(qs(context_.l10n.formatTexts("chart.errorAtPosition",
                                                 {parseError_->message, std::to_string(parseError_->pos)})));
  } else {
    error_->clear();
  }
  error_->setVisible(parseError_.has_value());
  hints_->setVisible(!parseError_.has_value());
  const auto* db = chartSourceDatabase(context_.model, draft_.get());
  std::string names;
  if (db) {
    for (const auto& p : db->properties) names += (names.empty() ? "" : ", ") + p.name;
  }
  properties_->setVisible(db && !db->properties.empty());
  properties_->setText(names.empty() ? QString() : qs(context_.l10n.formatText("chart.propertiesList", names)));
}

// ---- Builder form.

ChartDraftSettings::ChartDraftSettings(ChartContext context, ChartDraftBinding draft, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), draft_(std::move(draft)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

void ChartDraftSettings::write(const std::function<void(ChartSpec&)>& edit) {
  ChartSpec next = draft_.get();
  edit(next);
  draft_.set(std::move(next));
  rebuild();
}

namespace {

// A picker: the option whose value is the selection, else the "—"
// placeholder; choosing an option writes it, also when it is the current one.
template <class V>
QComboBox* picker(QWidget* parent, const std::vector<PickerOption<V>>& options, const V& selection,
                  std::function<void(const V&)> choose) {
  auto* box = new QComboBox(parent);
  box->setFont(sized_font(12.5));
  box->setPlaceholderText(QStringLiteral("\u2014"));
  int current = -1;
  for (size_t i = 0; i < options.size(); ++i) {
    box->addItem(qs(options[i].label));
    if (current < 0 && options[i].value == selection) current = static_cast<int>(i);
  }
  box->setCurrentIndex(current);
  QObject::connect(box, &QComboBox::activated, box, [options, choose](int index) {
    if (index >= 0 && static_cast<size_t>(index) < options.size()) choose(options[static_cast<size_t>(index)].value);
  });
  return box;
}

QWidget* field(QWidget* parent, const std::string& title, QWidget* control) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(3);
  v->addWidget(label(title, 11, 0.6, box, QFont::Medium));
  control->setParent(box);
  v->addWidget(control);
  return box;
}

std::vector<PickerOption<std::string>> property_options(const std::vector<const PropertyDef*>& props) {
  std::vector<PickerOption<std::string>> out;
  for (const auto* p : props) out.push_back({p->id, p->name});
  return out;
}

}  // namespace

void ChartDraftSettings::rebuild() {
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  layout_->addWidget(content_);
  auto* v = new QVBoxLayout(content_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(14);
  const auto& l10n = context_.l10n;
  const ChartSpec& draft = draft_.get();
  const auto& c = draft.chart;
  const DatabaseDef* db = chartSourceDatabase(context_.model, draft);
  auto section = [&](const char* key) {
    auto* s = new QWidget(content_);
    auto* sv = new QVBoxLayout(s);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(8);
    sv->addWidget(label(l10n.string(key), 10.5, 0.6, s, QFont::DemiBold));
    v->addWidget(s);
    return std::pair<QWidget*, QVBoxLayout*>{s, sv};
  };
  auto str = [](const std::optional<std::string>& o) { return o.value_or(""); };

  for (ChartFormSection which : chartFormSections(draft, db)) {
    switch (which) {
      case ChartFormSection::source: {
        const auto sec = section("chart.sectionSource");
        QWidget* const s = sec.first;
        QVBoxLayout* const sv = sec.second;
        auto* box = picker<std::string>(s, sourceOptions(context_.model, l10n), str(draft.sourceDatabaseId),
                                        [this](const std::string& id) {
                                          write([&](ChartSpec& d) { selectSource(d, id, context_.model); });
                                        });
        box->setObjectName(QStringLiteral("morva.chart.source"));
        sv->addWidget(box);
        sv->addWidget(label(l10n.string("chart.sourceComingSoon"), 10.5, 0.25, s));
        break;
      }
      case ChartFormSection::appearance: {
        const auto sec = section("chart.sectionAppearance");
        QWidget* const s = sec.first;
        QVBoxLayout* const sv = sec.second;
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        for (auto kind : model::json::all_cases<model::ChartKind>()) {
          auto* b = new QToolButton(s);
          b->setText(qs(displayName(kind, l10n)));
          b->setToolTip(qs(displayName(kind, l10n)));
          b->setCheckable(true);
          b->setChecked(kind == c.kind);
          b->setObjectName(qs("morva.chart.kind." + std::string(model::json::name_of(kind))));
          QObject::connect(b, &QToolButton::clicked, b, [this, kind] { write([&](ChartSpec& d) { d.chart.kind = kind; }); });
          row->addWidget(b);
        }
        row->addStretch(1);
        sv->addLayout(row);
        if (c.kind != model::ChartKind::number) {
          auto toggle = [&](const char* key, bool shown, std::function<void(ChartSpec&, bool)> set) {
            auto* t = new QCheckBox(qs(l10n.string(key)), s);
            t->setFont(sized_font(12));
            t->setObjectName(qs(std::string("morva.") + key));
            t->setChecked(shown);
            QObject::connect(t, &QCheckBox::toggled, t, [this, set](bool on) { write([&](ChartSpec& d) { set(d, on); }); });
            sv->addWidget(t);
          };
          toggle("chart.legend", legendShown(c), [](ChartSpec& d, bool on) { d.chart.showLegend = on; });
          if (c.kind == model::ChartKind::bar) {
            toggle("chart.showValues", valuesShown(c), [](ChartSpec& d, bool on) { d.chart.showValues = on; });
          }
          if (!isDateAxis(draft, db)) {
            toggle("chart.emptyGroups", emptyGroupsShown(c), [](ChartSpec& d, bool on) { d.chart.showEmptyGroups = on; });
          }
        }
        break;
      }
      case ChartFormSection::data: {
        const auto sec = section("chart.sectionData");
        QWidget* const s = sec.first;
        QVBoxLayout* const sv = sec.second;
        auto groups = property_options(groupableProperties(db));
        groups.insert(groups.begin(), {"", l10n.string("chart.kpiOption")});
        for (auto& o : builtInFieldOptions(db, l10n)) groups.push_back(std::move(o));
        auto* group = picker<std::string>(s, groups, str(c.xProp), [this](const std::string& x) {
          write([&](ChartSpec& d) { selectGroupBy(d, x); });
        });
        group->setObjectName(QStringLiteral("morva.chart.groupBy"));
        sv->addWidget(field(s, l10n.string("chart.groupBy"), group));
        if (isDateAxis(draft, db)) {
          std::vector<PickerOption<model::ChartDateBucket>> buckets{
              {model::ChartDateBucket::day, l10n.string("model.chart.day")},
              {model::ChartDateBucket::week, l10n.string("model.chart.week")},
              {model::ChartDateBucket::month, l10n.string("model.chart.month")}};
          auto* bucket = picker<model::ChartDateBucket>(
              s, buckets, c.dateBucket.value_or(model::ChartDateBucket::month),
              [this](const model::ChartDateBucket& b) { write([&](ChartSpec& d) { d.chart.dateBucket = b; }); });
          bucket->setObjectName(QStringLiteral("morva.chart.bucket"));
          sv->addWidget(field(s, l10n.string("chart.bucket"), bucket));
        }
        std::vector<PickerOption<AggKind>> aggs;
        for (auto a : availableAggregations(db)) aggs.push_back({a, displayName(a, l10n)});
        auto* agg = picker<AggKind>(s, aggs, c.agg, [this](const AggKind& a) {
          write([&](ChartSpec& d) { setAggregation(d, a, chartSourceDatabase(context_.model, d)); });
        });
        agg->setObjectName(QStringLiteral("morva.chart.calculation"));
        sv->addWidget(field(s, l10n.string("chart.calculation"), agg));
        if (c.agg != AggKind::count) {
          auto values = property_options(valueProperties(c.agg, db));
          values.insert(values.begin(), {"", "\u2014"});
          auto* value = picker<std::string>(s, values, str(c.valueProp), [this](const std::string& id) {
            write([&](ChartSpec& d) {
              d.chart.valueProp = id.empty() ? std::nullopt : std::optional<std::string>(id);
            });
          });
          value->setObjectName(QStringLiteral("morva.chart.property"));
          sv->addWidget(field(s, l10n.string("chart.property"), value));
        }
        const auto seriesProps = seriesProperties(db);
        if ((c.kind == model::ChartKind::bar || c.kind == model::ChartKind::line || c.kind == model::ChartKind::area) &&
            !seriesProps.empty()) {
          auto series = property_options(seriesProps);
          series.insert(series.begin(), {"", "\u2014"});
          auto* box = picker<std::string>(s, series, str(c.seriesProp), [this](const std::string& id) {
            write([&](ChartSpec& d) {
              d.chart.seriesProp = id.empty() ? std::nullopt : std::optional<std::string>(id);
            });
          });
          box->setObjectName(QStringLiteral("morva.chart.series"));
          sv->addWidget(field(s, l10n.string("chart.series"), box));
        }
        break;
      }
      case ChartFormSection::sort: {
        const auto sec = section("chart.sectionSort");
        QWidget* const s = sec.first;
        QVBoxLayout* const sv = sec.second;
        using model::ChartSortMode;
        std::vector<PickerOption<ChartSortMode>> orders{
            {ChartSortMode::auto_, l10n.string("model.chart.sortAuto")},
            {ChartSortMode::valueDesc, l10n.string("model.chart.sortValueDesc")},
            {ChartSortMode::valueAsc, l10n.string("model.chart.sortValueAsc")},
            {ChartSortMode::labelAsc, l10n.string("model.chart.sortLabelAsc")},
            {ChartSortMode::labelDesc, l10n.string("model.chart.sortLabelDesc")}};
        auto* order = picker<ChartSortMode>(s, orders, c.sortMode.value_or(ChartSortMode::auto_),
                                            [this](const ChartSortMode& m) {
                                              write([&](ChartSpec& d) {
                                                d.chart.sortMode = m == ChartSortMode::auto_
                                                                       ? std::nullopt
                                                                       : std::optional<ChartSortMode>(m);
                                              });
                                            });
        order->setObjectName(QStringLiteral("morva.chart.order"));
        sv->addWidget(field(s, l10n.string("chart.order"), order));
        std::vector<PickerOption<int64_t>> limits{{0, l10n.string("common.all")}};
        for (int64_t n : {3, 5, 10, 20}) limits.push_back({n, l10n.format("chart.topN", n)});
        auto* limit = picker<int64_t>(s, limits, c.limit.value_or(0), [this](const int64_t& n) {
          write([&](ChartSpec& d) { d.chart.limit = n == 0 ? std::nullopt : std::optional<int64_t>(n); });
        });
        limit->setObjectName(QStringLiteral("morva.chart.limit"));
        sv->addWidget(field(s, l10n.string("chart.limit"), limit));
        break;
      }
      case ChartFormSection::filter: {
        const auto sec = section("chart.sectionFilter");
        QWidget* const s = sec.first;
        QVBoxLayout* const sv = sec.second;
        if (draft.filter) {
          // The filter tree as filter text, with a button that removes it.
          auto* row = new QHBoxLayout();
          row->addWidget(label(model::formatFilter(*draft.filter, *db, l10n), 12, 1, s), 1);
          auto* remove = new QToolButton(s);
          remove->setText(QStringLiteral("\u2212"));
          remove->setObjectName(QStringLiteral("morva.chart.removeFilter"));
          QObject::connect(remove, &QToolButton::clicked, remove,
                           [this] { write([](ChartSpec& d) { d.filter.reset(); }); });
          row->addWidget(remove);
          sv->addLayout(row);
        } else {
          auto* add = new QPushButton(QStringLiteral("+ ") + qs(l10n.string("chart.addFilter")), s);
          add->setFlat(true);
          add->setFont(sized_font(12));
          add->setObjectName(QStringLiteral("morva.chart.addFilter"));
          QObject::connect(add, &QPushButton::clicked, add, [this] { write([](ChartSpec& d) { addFilter(d); }); });
          sv->addWidget(add);
        }
        break;
      }
    }
  }
  v->addStretch(1);
}

// ---- Dialog.

ChartConfigDialog::ChartConfigDialog(ChartContext context, ChartSpec draft, Mode mode, QString confirmLabel,
                                     std::function<void(const ChartSpec&)> onConfirm, std::function<void()> onCancel,
                                     QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      draft_(std::move(draft)),
      mode_(mode),
      onConfirm_(std::move(onConfirm)),
      onCancel_(std::move(onCancel)) {
  setFixedSize(720, 500);
  setFocusPolicy(Qt::StrongFocus);
  const auto& l10n = context_.l10n;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(18, 12, 18, 12);
  header->addWidget(label(l10n.string("chart.title"), 15, 1, this, QFont::DemiBold));
  header->addStretch(1);
  builderButton_ = new QPushButton(qs(l10n.string("chart.modeRules")), this);
  textButton_ = new QPushButton(qs(l10n.string("chart.modeText")), this);
  for (auto* b : {builderButton_, textButton_}) {
    b->setCheckable(true);
    b->setFixedWidth(80);
    b->setFocusPolicy(Qt::NoFocus);
    header->addWidget(b);
  }
  builderButton_->setObjectName(QStringLiteral("morva.chart.mode.builder"));
  textButton_->setObjectName(QStringLiteral("morva.chart.mode.formel"));
  QObject::connect(builderButton_, &QPushButton::clicked, this, [this] { setMode(Mode::builder); });
  QObject::connect(textButton_, &QPushButton::clicked, this, [this] { setMode(Mode::formel); });
  column->addLayout(header);

  auto* body = new QHBoxLayout();
  body->setSpacing(0);
  pane_ = new QWidget(this);
  pane_->setFixedWidth(320);
  paneLayout_ = new QVBoxLayout(pane_);
  paneLayout_->setContentsMargins(0, 0, 0, 0);
  body->addWidget(pane_, 0, Qt::AlignTop);
  auto* previewPane = new QWidget(this);
  auto* previewLayout = new QVBoxLayout(previewPane);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewScroll_ = new QScrollArea(previewPane);
  previewScroll_->setWidgetResizable(true);
  previewScroll_->setFrameShape(QFrame::NoFrame);
  preview_ = new ChartBodyWidget(l10n);
  preview_->setContentsMargins(16, 16, 16, 16);
  previewScroll_->setWidget(preview_);
  previewLayout->addWidget(previewScroll_);
  chooseSource_ = label(l10n.string("chart.chooseSource"), 12.5, 0.35, previewPane);
  chooseSource_->setAlignment(Qt::AlignCenter);
  previewLayout->addWidget(chooseSource_);
  body->addWidget(previewPane, 1);
  column->addLayout(body, 1);

  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(18, 12, 18, 12);
  footer->addStretch(1);
  auto* cancelButton = new QPushButton(qs(l10n.string("common.cancel")), this);
  cancelButton->setObjectName(QStringLiteral("morva.chart.cancel"));
  QObject::connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  confirm_ = new QPushButton(confirmLabel, this);
  confirm_->setObjectName(QStringLiteral("morva.chart.confirm"));
  QObject::connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
  footer->addWidget(cancelButton);
  footer->addWidget(confirm_);
  column->addLayout(footer);

  const Mode start = mode_;
  mode_ = start == Mode::builder ? Mode::formel : Mode::builder;  // force the first build
  setMode(start);
  refreshPreview();
}

ChartDraftBinding ChartConfigDialog::binding() {
  return {[this]() -> const ChartSpec& { return draft_; }, [this](ChartSpec spec) { setDraft(std::move(spec)); }};
}

void ChartConfigDialog::setMode(Mode mode) {
  builderButton_->setChecked(mode == Mode::builder);
  textButton_->setChecked(mode == Mode::formel);
  if (mode == mode_) return;
  mode_ = mode;
  // Each showing of a mode starts a fresh editor over the current draft.
  if (settings_) settings_->deleteLater();
  if (dsl_) {
    dsl_->hide();
    dsl_->deleteLater();
  }
  settings_ = nullptr;
  dsl_ = nullptr;
  QLayoutItem* old = nullptr;
  while ((old = paneLayout_->takeAt(0)) != nullptr) {
    if (old->widget()) {
      old->widget()->hide();
      old->widget()->deleteLater();
    }
    delete old;
  }
  if (mode == Mode::builder) {
    auto* scroll = new QScrollArea(pane_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    settings_ = new ChartDraftSettings(context_, binding());
    settings_->setContentsMargins(16, 16, 16, 16);
    scroll->setWidget(settings_);
    paneLayout_->addWidget(scroll);
  } else {
    auto* holder = new QWidget(pane_);
    auto* h = new QVBoxLayout(holder);
    h->setContentsMargins(16, 16, 16, 16);
    dsl_ = new ChartDslEditor(context_, binding(), holder);
    h->addWidget(dsl_);
    paneLayout_->addWidget(holder);
  }
}

void ChartConfigDialog::setDraft(ChartSpec spec) {
  draft_ = std::move(spec);
  refreshPreview();
}

void ChartConfigDialog::refreshPreview() {
  confirm_->setEnabled(canConfirm());
  const auto* db = chartSourceDatabase(context_.model, draft_);
  previewScroll_->setVisible(db != nullptr);
  chooseSource_->setVisible(db == nullptr);
  if (db) preview_->setInputs(db->name, draft_.chart, context_.model.chartDataset(draft_, *db), context_.accent());
}

void ChartConfigDialog::confirm() {
  if (!canConfirm()) return;
  if (onConfirm_) onConfirm_(draft_);
}

void ChartConfigDialog::cancel() {
  if (onCancel_) onCancel_();
}

void ChartConfigDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cancel();
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    confirm();
  } else {
    QWidget::keyPressEvent(event);
  }
}

// ---- Block overlay.

ChartOverlay::ChartOverlay(ChartContext context, std::string blockId, std::optional<ChartSpec> spec,
                           std::function<void(const ChartSpec&)> onSpecChange, std::function<void()> onRemoveBlock,
                           std::function<void(QWidget*)> showDialog, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      blockId_(std::move(blockId)),
      spec_(std::move(spec)),
      onSpecChange_(std::move(onSpecChange)),
      onRemoveBlock_(std::move(onRemoveBlock)),
      showDialog_(std::move(showDialog)) {
  setObjectName(qs("morva.parity.block." + model::parityIdentifierComponent(blockId_)));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(12, 12, 12, 12);
  corner_ = new QPushButton(QStringLiteral("\u2699"), this);
  corner_->setFixedSize(26, 24);
  corner_->setToolTip(qs(context_.l10n.string("chart.configure")));
  corner_->setObjectName(controlId("configure"));
  corner_->setGraphicsEffect(new QGraphicsOpacityEffect(corner_));
  QObject::connect(corner_, &QPushButton::clicked, this, [this] { openConfiguration(); });
  refresh();
}

ChartOverlay::~ChartOverlay() {
  // The dialog's actions reach back into this block: it goes with it.
  if (showConfig_ && showDialog_) showDialog_(nullptr);
}

QString ChartOverlay::controlId(const char* control) const {
  return qs(model::parityBlockControlIdentifier(blockId_, control));
}

ChartOverlay::Face ChartOverlay::face() const {
  if (!spec_ || !spec_->sourceDatabaseId) return Face::unconfigured;
  return context_.model.databaseDefWithId(*spec_->sourceDatabaseId) ? Face::chart : Face::sourceMissing;
}

void ChartOverlay::setSpec(std::optional<ChartSpec> spec) {
  spec_ = std::move(spec);
  refresh();
}

void ChartOverlay::refresh() {
  if (faceWidget_) {
    faceWidget_->hide();
    faceWidget_->deleteLater();
  }
  faceWidget_ = new QWidget(this);
  auto* v = new QVBoxLayout(faceWidget_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(10);
  const auto& l10n = context_.l10n;
  switch (face()) {
    case Face::unconfigured: {
      faceWidget_->setMinimumHeight(200);
      v->addStretch(1);
      auto* title = label(l10n.string("chart.new"), 13, 0.6, faceWidget_, QFont::Medium);
      title->setAlignment(Qt::AlignCenter);
      v->addWidget(title);
      auto* configure = new QPushButton(qs(l10n.string("chart.configureAction")), faceWidget_);
      configure->setObjectName(controlId("configure"));
      QObject::connect(configure, &QPushButton::clicked, this, [this] { openConfiguration(); });
      v->addWidget(configure, 0, Qt::AlignHCenter);
      v->addStretch(1);
      break;
    }
    case Face::sourceMissing: {
      v->setContentsMargins(0, 16, 0, 16);
      v->addWidget(label(l10n.string("chart.sourceDeleted"), 13, 0.6, faceWidget_));
      auto* row = new QHBoxLayout();
      row->setSpacing(8);
      auto* again = new QPushButton(qs(l10n.string("chart.reconfigure")), faceWidget_);
      again->setObjectName(controlId("reconfigure"));
      QObject::connect(again, &QPushButton::clicked, this, [this] { openConfiguration(); });
      auto* remove = new QPushButton(qs(l10n.string("chart.removeBlock")), faceWidget_);
      remove->setObjectName(controlId("remove-missing-source"));
      QObject::connect(remove, &QPushButton::clicked, this, [this] {
        if (onRemoveBlock_) onRemoveBlock_();
      });
      row->addWidget(again);
      row->addWidget(remove);
      row->addStretch(1);
      v->addLayout(row);
      break;
    }
    case Face::chart: {
      const auto* db = context_.model.databaseDefWithId(*spec_->sourceDatabaseId);
      auto* body = new ChartBodyWidget(l10n, faceWidget_);
      body->setObjectName(QStringLiteral("morva.chart.body"));
      body->setInputs(db->name, spec_->chart, context_.model.chartDataset(*spec_, *db), context_.accent());
      v->addWidget(body);
      break;
    }
  }
  layout_->addWidget(faceWidget_);
  corner_->setVisible(face() != Face::unconfigured);
  corner_->move(width() - 14 - corner_->width(), 14);
  corner_->raise();
  static_cast<QGraphicsOpacityEffect*>(corner_->graphicsEffect())->setOpacity(cornerOpacity());
}

void ChartOverlay::openConfiguration() {
  if (showConfig_ || !showDialog_) return;
  showConfig_ = true;
  ChartSpec draft = spec_ ? *spec_ : newChartDraft();
  auto* dialog = new ChartConfigDialog(
      context_, std::move(draft), ChartConfigDialog::Mode::builder, qs(context_.l10n.string("common.done")),
      [this](const ChartSpec& confirmed) {
        if (onSpecChange_) onSpecChange_(confirmed);
        closeConfiguration();
      },
      [this] { closeConfiguration(); });
  showDialog_(dialog);
}

void ChartOverlay::closeConfiguration() {
  showConfig_ = false;
  if (showDialog_) showDialog_(nullptr);
}

void ChartOverlay::enterEvent(QEnterEvent*) {
  hovered_ = true;
  static_cast<QGraphicsOpacityEffect*>(corner_->graphicsEffect())->setOpacity(cornerOpacity());
}

void ChartOverlay::leaveEvent(QEvent*) {
  hovered_ = false;
  static_cast<QGraphicsOpacityEffect*>(corner_->graphicsEffect())->setOpacity(cornerOpacity());
}

void ChartOverlay::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* configure = menu.addAction(qs(context_.l10n.string("chart.configureEllipsis")));
  configure->setObjectName(controlId("context.configure"));
  QObject::connect(configure, &QAction::triggered, this, [this] { openConfiguration(); });
  menu.exec(event->globalPos());
}

}  // namespace morva::app::ui
