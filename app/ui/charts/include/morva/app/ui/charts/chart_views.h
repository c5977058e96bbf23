#pragma once
// The chart block and its configuration dialog, Qt Widgets over the chart
// logic: the pipeline text editor, the builder form, the dialog that owns
// one draft with a live preview, and the block overlay with its faces.
// Main thread only. Every text comes from the localiser.
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "morva/app/model/charts/chart_spec.h"
#include "morva/app/model/filters/filter_dsl.h"
#include "morva/app/model/structure/structure_model.h"
#include "morva/app/model/types/localizer.h"
#include "morva/app/ui/charts/chart_face.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QScrollArea;

namespace morva::app::ui {

class ChartBodyWidget;

// What the chart views need of their surroundings.
struct ChartContext {
  model::StructureModel& model;
  const model::Localizer& l10n;
  // The current accent colour (tint and colour scheme resolved).
  std::function<Rgba()> accent;
};

// A two-way binding to the dialog's draft.
struct ChartDraftBinding {
  std::function<const model::ChartSpec&()> get;
  std::function<void(model::ChartSpec)> set;
};

// The pipeline text of the draft. Shows the printed draft when created and
// compiles the text 0.3 s after the last change; a compiled chart replaces
// the draft, a failure shows the message and its position instead.
class ChartDslEditor : public QWidget {
 public:
  static constexpr int kDebounceMs = 300;
  ChartDslEditor(ChartContext context, ChartDraftBinding draft, QWidget* parent = nullptr);

  QString text() const;
  // Replaces the text as typing would (schedules a compile).
  void setUserText(const QString& text);
  bool compilePending() const { return timer_.isActive(); }
  // Runs a pending compile now (what the timer would do).
  void runPendingCompile();
  std::optional<model::FilterParseError> parseError() const { return parseError_; }
  QString errorLine() const;

 private:
  void compile();
  void refreshLines();

  ChartContext context_;
  ChartDraftBinding draft_;
  QPlainTextEdit* edit_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* hints_ = nullptr;
  QLabel* properties_ = nullptr;
  QTimer timer_;
  std::optional<model::FilterParseError> parseError_;
};

// The builder form: rebuilt from the draft after every write.
class ChartDraftSettings : public QWidget {
 public:
  ChartDraftSettings(ChartContext context, ChartDraftBinding draft, QWidget* parent = nullptr);
  // Rebuilds the controls from the draft (after a change from elsewhere).
  void rebuild();

 private:
  void write(const std::function<void(model::ChartSpec&)>& edit);

  ChartContext context_;
  ChartDraftBinding draft_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
};

// The configuration dialog: a header with the mode switch, the editing
// pane and the live preview, and the footer's cancel and confirm buttons.
// It never closes itself; its caller does in onConfirm and onCancel.
class ChartConfigDialog : public QWidget {
 public:
  enum class Mode { builder, formel };
  ChartConfigDialog(ChartContext context, model::ChartSpec draft, Mode mode, QString confirmLabel,
                    std::function<void(const model::ChartSpec&)> onConfirm, std::function<void()> onCancel,
                    QWidget* parent = nullptr);

  const model::ChartSpec& draft() const { return draft_; }
  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  bool canConfirm() const { return draft_.sourceDatabaseId.has_value(); }
  void confirm();
  void cancel();
  ChartDslEditor* dslEditor() const { return dsl_; }
  ChartDraftSettings* settings() const { return settings_; }
  ChartBodyWidget* preview() const { return preview_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setDraft(model::ChartSpec spec);
  void refreshPreview();
  ChartDraftBinding binding();

  ChartContext context_;
  model::ChartSpec draft_;
  Mode mode_;
  std::function<void(const model::ChartSpec&)> onConfirm_;
  std::function<void()> onCancel_;
  QWidget* pane_ = nullptr;
  QVBoxLayout* paneLayout_ = nullptr;
  ChartDraftSettings* settings_ = nullptr;
  ChartDslEditor* dsl_ = nullptr;
  QPushButton* builderButton_ = nullptr;
  QPushButton* textButton_ = nullptr;
  QPushButton* confirm_ = nullptr;
  ChartBodyWidget* preview_ = nullptr;
  QScrollArea* previewScroll_ = nullptr;
  QLabel* chooseSource_ = nullptr;
};

// One chart block: a placeholder, a notice for a deleted source, or the
// chart; a corner button and a context menu open the configuration dialog
// in the window's dialog slot. The overlay never changes its stored chart itself.
class ChartOverlay : public QWidget {
 public:
  enum class Face { unconfigured, sourceMissing, chart };
  // `showDialog` puts a dialog into the window's single dialog slot (null
  // empties it).
  ChartOverlay(ChartContext context, std::string blockId, std::optional<model::ChartSpec> spec,
               std::function<void(const model::ChartSpec&)> onSpecChange, std::function<void()> onRemoveBlock,
               std::function<void(QWidget*)> showDialog, QWidget* parent = nullptr);
  ~ChartOverlay() override;

  Face face() const;
  // Rebuilds the face (after the model or the stored chart changed).
  void refresh();
  void setSpec(std::optional<model::ChartSpec> spec);
  void openConfiguration();
  bool configurationShown() const { return showConfig_; }
  double cornerOpacity() const { return hovered_ ? 1.0 : 0.55; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void closeConfiguration();
  QString controlId(const char* control) const;

  ChartContext context_;
  std::string blockId_;
  std::optional<model::ChartSpec> spec_;
  std::function<void(const model::ChartSpec&)> onSpecChange_;
  std::function<void()> onRemoveBlock_;
  std::function<void(QWidget*)> showDialog_;
  bool hovered_ = false;
  bool showConfig_ = false;
  QVBoxLayout* layout_ = nullptr;
  QWidget* faceWidget_ = nullptr;
  QPushButton* corner_ = nullptr;
};

}  // namespace morva::app::ui
