#pragma once
// The vault gate: the screen a window shows until the vault is open. It
// validates the input, calls the model's set-up, unlock or pairing, shows
// the model's error text, and offers backup and restore below the form.
#include <QWidget>

#include "morva/app/model/app_model.h"
#include "morva/app/ui/gate_face.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;

namespace morva::app::ui {

class VaultGateWidget final : public QWidget {
 public:
  explicit VaultGateWidget(model::AppModel& model, QWidget* parent = nullptr);

  // Re-renders from the model's state and the gate's own state.
  void refresh();
  void submit();
  void toggle_pair_mode();
  bool busy() const { return busy_; }
  GateFace face() const;

 private:
  void passphrase_submitted();
  void backup();
  void restore();

  model::AppModel& model_;
  bool busy_ = false;
  bool pair_mode_ = false;
  bool transfer_busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QLabel* symbol_;
  QLabel* title_;
  QLabel* subtitle_;
  QProgressBar* spinner_;
  QWidget* form_;
  QPlainTextEdit* pair_code_;
  QLineEdit* passphrase_;
  QLineEdit* confirm_;
  QLabel* error_;
  QLabel* hint_;
  QLabel* mismatch_;
  QPushButton* submit_;
  QPushButton* switch_;
  QLabel* pair_hint_;
  QWidget* location_;
  QLabel* path_;
  QLabel* transfer_message_;
  QPushButton* backup_;
  QPushButton* restore_;
};

}  // namespace morva::app::ui
