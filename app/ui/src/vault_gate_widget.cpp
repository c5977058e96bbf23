#include "morva/app/ui/vault_gate_widget.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "morva/app/model/l10n.h"

namespace morva::app::ui {

using model::tr_key;
using model::VaultGateKind;
using runtime::Task;

namespace {
// The gate's lock-and-shield symbol, drawn so that it needs no icon font.
QPixmap lock_shield(const QColor& accent) {
  QPixmap pm(48, 48);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shield;
  shield.moveTo(24, 3);
  shield.lineTo(42, 10);
  shield.cubicTo(42, 28, 34, 39, 24, 45);
  shield.cubicTo(14, 39, 6, 28, 6, 10);
  shield.closeSubpath();
  p.setPen(QPen(accent, 2.5));
  p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 40));
  p.drawPath(shield);
  p.setBrush(accent);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(16.5, 21, 15, 12), 2, 2);
  p.setPen(QPen(accent, 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(18.5, 13.5, 11, 14), 0, 180 * 16);
  return pm;
}

QLabel* footnote(QWidget* parent, const char* color) {
  auto* l = new QLabel(parent);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(QLatin1String(color)));
  return l;
}
}  // namespace

VaultGateWidget::VaultGateWidget(model::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("morva.vaultGate"));
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("#morva\\.vaultGate { background: #f4f4f5; }"));
  auto* outer = new QVBoxLayout(this);
  outer->setAlignment(Qt::AlignCenter);

  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("card"));
  card->setFixedWidth(440);
  card->setStyleSheet(QStringLiteral(
      "#card { background: #ffffff; border: 1px solid rgba(0,0,0,20); border-radius: 18px; }"
      "QLineEdit, QPlainTextEdit { border: 1px solid #d4d4d8; border-radius: 6px; padding: 5px; background: #fff; }"
      "QPushButton#submit { background: #007aff; color: white; border-radius: 7px; padding: 8px; font-weight: 600; }"
      "QPushButton#submit:disabled { background: #9cc7ff; }"
      "QPushButton#switch { border: none; color: #007aff; font-weight: 500; }"));
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(30);
  shadow->setOffset(0, 16);
  shadow->setColor(QColor(0, 0, 0, 46));
  card->setGraphicsEffect(shadow);
  outer->addWidget(card, 0, Qt::AlignCenter);

  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(40, 40, 40, 40);
  col->setSpacing(22);

  auto* header = new QVBoxLayout();
  header->setSpacing(10);
  symbol_ = new QLabel(card);
  symbol_->setAlignment(Qt::AlignCenter);
  symbol_->setPixmap(lock_shield(QColor(0x00, 0x7a, 0xff)));
  title_ = new QLabel(card);
  title_->setObjectName(QStringLiteral("morva.vaultGate.title"));
  title_->setAlignment(Qt::AlignCenter);
  title_->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
  subtitle_ = new QLabel(card);
  subtitle_->setAlignment(Qt::AlignCenter);
  subtitle_->setWordWrap(true);
  subtitle_->setStyleSheet(QStringLiteral("color: #71717a;"));
  header->addWidget(symbol_);
  header->addWidget(title_);
  header->addWidget(subtitle_);
  col->addLayout(header);

  spinner_ = new QProgressBar(card);
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setMaximumHeight(6);
  col->addWidget(spinner_);

  form_ = new QWidget(card);
  auto* f = new QVBoxLayout(form_);
  f->setContentsMargins(0, 0, 0, 0);
  f->setSpacing(14);
  pair_code_ = new QPlainTextEdit(form_);
  pair_code_->setObjectName(QStringLiteral("morva.vaultGate.pairCode"));
  pair_code_->setFixedHeight(64);
  pair_code_->setPlaceholderText(QString::fromUtf8("morva://pair#\xE2\x80\xA6"));
  pair_code_->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 11px;"));
  passphrase_ = new QLineEdit(form_);
  passphrase_->setObjectName(QStringLiteral("morva.vaultGate.passphrase"));
  passphrase_->setEchoMode(QLineEdit::Password);
  confirm_ = new QLineEdit(form_);
  confirm_->setObjectName(QStringLiteral("morva.vaultGate.confirm"));
  confirm_->setEchoMode(QLineEdit::Password);
  error_ = footnote(form_, "#dc2626");
  error_->setObjectName(QStringLiteral("morva.vaultGate.error"));
  hint_ = footnote(form_, "#71717a");
  mismatch_ = footnote(form_, "#71717a");
  submit_ = new QPushButton(form_);
  submit_->setObjectName(QStringLiteral("submit"));
  submit_->setDefault(true);
  switch_ = new QPushButton(form_);
  switch_->setObjectName(QStringLiteral("switch"));
  switch_->setFlat(true);
  pair_hint_ = footnote(form_, "#a1a1aa");
  pair_hint_->setAlignment(Qt::AlignCenter);
  for (QWidget* w : std::initializer_list<QWidget*>{pair_code_, passphrase_, confirm_, error_, hint_, mismatch_,
                                                     submit_, switch_, pair_hint_}) {
    f->addWidget(w);
  }

  location_ = new QWidget(form_);
  auto* loc = new QVBoxLayout(location_);
  loc->setContentsMargins(0, 2, 0, 0);
  loc->setSpacing(8);
  auto* line = new QFrame(location_);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #e4e4e7;"));
  path_ = footnote(location_, "#71717a");
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  transfer_message_ = footnote(location_, "#71717a");
  auto* buttons = new QHBoxLayout();
  backup_ = new QPushButton(location_);
  restore_ = new QPushButton(location_);
  buttons->addWidget(backup_);
  buttons->addWidget(restore_);
  loc->addWidget(line);
  loc->addWidget(path_);
  loc->addLayout(buttons);
  loc->addWidget(transfer_message_);
  f->addWidget(location_);
  col->addWidget(form_);

  connect(passphrase_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(confirm_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(pair_code_, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
  connect(passphrase_, &QLineEdit::returnPressed, this, [this] { passphrase_submitted(); });
  connect(confirm_, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
  connect(switch_, &QPushButton::clicked, this, [this] { toggle_pair_mode(); });
  connect(backup_, &QPushButton::clicked, this, [this] { backup(); });
  connect(restore_, &QPushButton::clicked, this, [this] { restore(); });

  model_.vault_state.observe([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) refresh();
  });
  model_.vault_error.observe([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) refresh();
  });
  refresh();
  passphrase_->setFocus();
}

GateFace VaultGateWidget::face() const {
  return compute_gate_face(GateInput{model_.vault_state.get(), pair_mode_, busy_, passphrase_->text(),
                                     confirm_->text(), pair_code_->toPlainText()});
}

void VaultGateWidget::refresh() {
  const GateFace g = face();
  title_->setText(g.title);
  subtitle_->setText(g.subtitle);
  spinner_->setVisible(g.spinner_only || busy_);
  form_->setVisible(!g.spinner_only);
  pair_code_->setVisible(g.shows_pair_code);
  passphrase_->setPlaceholderText(tr_key(QStringLiteral("content.vault.passphrase")));
  confirm_->setPlaceholderText(tr_key(QStringLiteral("content.vault.confirmPassphrase")));
  confirm_->setVisible(g.shows_confirm);
  const auto& err = model_.vault_error.get();
  error_->setVisible(err.has_value());
  error_->setText(err.value_or(QString()));
  hint_->setVisible(g.hint.has_value());
  hint_->setText(g.hint.value_or(QString()));
  mismatch_->setVisible(g.shows_mismatch);
  mismatch_->setText(tr_key(QStringLiteral("content.vault.mismatch")));
  submit_->setText(g.submit_title);
  submit_->setEnabled(g.can_submit);
  switch_->setVisible(g.shows_switch_link);
  switch_->setText(g.switch_title);
  pair_hint_->setVisible(g.shows_switch_link && pair_mode_);
  pair_hint_->setText(tr_key(QStringLiteral("content.vault.pairHint")));
  location_->setVisible(g.shows_vault_location);
  path_->setText(tr_key(QStringLiteral("content.vault.vaultLabel")) + QStringLiteral(": ") +
                 QString::fromStdString(model_.vault_database_path()));
  backup_->setText(tr_key(QStringLiteral("content.vault.backup")));
  restore_->setText(tr_key(QStringLiteral("content.vault.restoreBackup")));
  backup_->setEnabled(!transfer_busy_);
  restore_->setEnabled(!transfer_busy_);
}

void VaultGateWidget::passphrase_submitted() {
  if (model_.vault_state.get().kind == VaultGateKind::uninitialized || pair_mode_) {
    confirm_->setFocus();
  } else {
    submit();
  }
}

void VaultGateWidget::toggle_pair_mode() {
  pair_mode_ = !pair_mode_;
  if (model_.vault_error.get()) model_.clear_vault_error();
  confirm_->clear();
  if (pair_mode_) {
    pair_code_->setFocus();
  } else {
    passphrase_->setFocus();
  }
  refresh();
}

void VaultGateWidget::submit() {
  if (!face().can_submit) return;
  busy_ = true;
  refresh();
  const QString passphrase = passphrase_->text();
  const QString code = pair_code_->toPlainText();
  const bool pair = pair_mode_;
  runtime::spawn([](VaultGateWidget* self, std::weak_ptr<bool> alive, model::AppModel* m, QString pw, QString pc,
                    bool pairing) -> Task<void> {
    if (pairing) {
      co_await m->set_up_vault_from_pairing(pw, pc);
    } else if (m->vault_state.get().kind == VaultGateKind::uninitialized) {
      co_await m->set_up_vault(pw);
    } else {
      co_await m->unlock_vault(pw);
    }
    if (!alive.lock()) co_return;  // the gate went away meanwhile
    self->busy_ = false;
    if (m->vault_state.get().kind != VaultGateKind::unlocked) {
      self->passphrase_->clear();
      self->confirm_->clear();
      if (pairing) {
        self->pair_code_->setFocus();
      } else {
        self->passphrase_->setFocus();
      }
    }
    self->refresh();
  }(this, alive_, &model_, passphrase, code, pair));
}

void VaultGateWidget::backup() {
  QString dir = QFileDialog::getExistingDirectory(this, tr_key(QStringLiteral("content.vault.backup")));
  if (dir.isEmpty()) return;
  transfer_busy_ = true;
  refresh();
  runtime::spawn([](VaultGateWidget* self, std::weak_ptr<bool> alive, model::AppModel* m, QString d) -> Task<void> {
    auto made = co_await m->backup_vault(std::filesystem::path(d.toStdString()));
    if (!alive.lock()) co_return;
    self->transfer_busy_ = false;
    if (made) {
      self->transfer_message_->setText(tr_key(QStringLiteral("content.vault.backupSucceeded")));
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(made->parent_path().string())));
    }
    self->refresh();
  }(this, alive_, &model_, dir));
}

void VaultGateWidget::restore() {
  QString dir = QFileDialog::getExistingDirectory(this, tr_key(QStringLiteral("content.vault.restoreBackup")));
  if (dir.isEmpty()) return;
  transfer_busy_ = true;
  refresh();
  runtime::spawn([](VaultGateWidget* self, std::weak_ptr<bool> alive, model::AppModel* m, QString d) -> Task<void> {
    bool ok = co_await m->restore_vault(std::filesystem::path(d.toStdString()));
    if (!alive.lock()) co_return;
    self->transfer_busy_ = false;
    if (ok) self->transfer_message_->setText(tr_key(QStringLiteral("content.vault.restoreRestarting")));
    self->refresh();
  }(this, alive_, &model_, dir));
}

}  // namespace morva::app::ui
