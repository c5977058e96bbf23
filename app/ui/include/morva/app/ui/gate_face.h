#pragma once
// What the vault gate shows, computed from the model's gate state and the
// gate's own input state; the widget only renders it.
#include <QString>

#include <optional>

#include "morva/app/model/app_state.h"

namespace morva::app::ui {

struct GateInput {
  model::VaultGateState state;
  bool pair_mode = false;
  bool busy = false;
  QString passphrase, confirm, pair_code;
};

struct GateFace {
  QString title, subtitle;      // texts, already looked up
  bool spinner_only = false;    // loading: header and spinner
  bool shows_pair_code = false;
  bool shows_confirm = false;
  QString submit_title;
  bool can_submit = false;
  std::optional<QString> hint;  // validation hint
  bool shows_mismatch = false;
  bool shows_switch_link = false;
  QString switch_title;
  bool shows_vault_location = false;
  friend bool operator==(const GateFace&, const GateFace&) = default;
};

GateFace compute_gate_face(const GateInput& in);

}  // namespace morva::app::ui
