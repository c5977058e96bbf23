#include "morva/app/ui/gate_face.h"

#include "morva/app/model/app_model.h"
#include "morva/app/model/l10n.h"

namespace morva::app::ui {

using model::tr_key;
using model::VaultGateKind;

GateFace compute_gate_face(const GateInput& in) {
  GateFace f;
  const VaultGateKind k = in.state.kind;
  const bool creating = k == VaultGateKind::uninitialized;
  if (in.pair_mode) {
    f.title = tr_key(QStringLiteral("content.vault.pairDevice"));
    f.subtitle = tr_key(QStringLiteral("content.vault.pairSubtitle"));
  } else if (k == VaultGateKind::loading || k == VaultGateKind::unlocked) {
    f.title = tr_key(QStringLiteral("content.vault.openingTitle"));
    f.subtitle = tr_key(QStringLiteral("content.vault.loadingSubtitle"));
  } else if (creating) {
    f.title = tr_key(QStringLiteral("content.vault.welcome"));
    f.subtitle = tr_key(QStringLiteral("content.vault.setupSubtitle"));
  } else if (k == VaultGateKind::locked) {
    f.title = tr_key(QStringLiteral("content.vault.unlockTitle"));
    f.subtitle = tr_key(QStringLiteral("content.vault.unlockSubtitle"));
  } else {
    f.title = tr_key(QStringLiteral("content.vault.errorTitle"));
    f.subtitle = in.state.message;
  }
  f.spinner_only = k == VaultGateKind::loading;
  f.shows_pair_code = in.pair_mode;
  f.shows_confirm = creating || in.pair_mode;
  f.submit_title = tr_key(in.pair_mode ? QStringLiteral("content.vault.pairDevice")
                          : creating   ? QStringLiteral("content.vault.create")
                                       : QStringLiteral("content.vault.unlock"));
  if (in.busy || in.passphrase.isEmpty()) {
    f.can_submit = false;
  } else if (in.pair_mode) {
    f.can_submit = model::AppModel::is_valid_pair_code(in.pair_code) && in.passphrase == in.confirm;
  } else if (creating) {
    f.can_submit = in.passphrase == in.confirm;
  } else {
    f.can_submit = true;
  }
  if (!f.can_submit && !in.busy) {
    if (in.passphrase.isEmpty()) {
      f.hint = tr_key(QStringLiteral("content.vault.needPassphrase"));
    } else if (in.pair_mode && !model::AppModel::is_valid_pair_code(in.pair_code)) {
      f.hint = tr_key(QStringLiteral("content.vault.needPairCode"));
    } else if ((creating || in.pair_mode) && in.passphrase != in.confirm) {
      f.hint = tr_key(QStringLiteral("content.vault.needConfirm"));
    }
  }
  f.shows_mismatch = f.shows_confirm && !in.confirm.isEmpty() && in.confirm != in.passphrase;
  f.shows_switch_link = creating;
  f.switch_title = tr_key(in.pair_mode ? QStringLiteral("content.vault.switchToCreate")
                                       : QStringLiteral("content.vault.switchToPair"));
  f.shows_vault_location =
      !in.pair_mode && (creating || k == VaultGateKind::locked || k == VaultGateKind::error);
  return f;
}

}  // namespace morva::app::ui
