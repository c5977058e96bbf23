// What the vault gate shows for each state and input.
#include <gtest/gtest.h>

#include "morva/app/model/l10n.h"
#include "morva/app/ui/gate_face.h"

namespace morva::app::ui {
namespace {

using model::tr_key;
using model::VaultGateKind;
using model::VaultGateState;

QString t(const char* key) { return tr_key(QString::fromLatin1(key)); }

TEST(GateFaceTest, ButtonHintAndMismatchFollowTheInput) {
  struct Case {
    const char* name;
    GateInput in;
    bool can_submit;
    std::optional<QString> hint;
    bool mismatch;
  };
  const auto create = VaultGateState::of(VaultGateKind::uninitialized);
  const auto locked = VaultGateState::of(VaultGateKind::locked);
  const Case cases[] = {
      {"empty create form", {create, false, false, "", "", ""}, false, t("content.vault.needPassphrase"), false},
      {"create, different confirmation", {create, false, false, "a", "b", ""}, false, t("content.vault.needConfirm"), true},
      {"create, empty confirmation", {create, false, false, "a", "", ""}, false, t("content.vault.needConfirm"), false},
      {"create, equal", {create, false, false, "a", "a", ""}, true, std::nullopt, false},
      {"unlock, single space", {locked, false, false, " ", "", ""}, true, std::nullopt, false},
      {"busy", {locked, false, true, "pw", "", ""}, false, std::nullopt, false},
      {"pair, prefix only", {create, true, false, "a", "a", "morva://pair#"}, false, t("content.vault.needPairCode"), false},
      {"pair, plus sign", {create, true, false, "a", "a", "morva://pair#ab+c"}, false, t("content.vault.needPairCode"), false},
      {"pair, pasted with newline", {create, true, false, "a", "a", " morva://pair#Ab-9_x\n"}, true, std::nullopt, false},
      {"error state unlocks", {VaultGateState::failed("x"), false, false, "pw", "", ""}, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    GateFace f = compute_gate_face(c.in);
    EXPECT_EQ(f.can_submit, c.can_submit) << c.name;
    EXPECT_EQ(f.hint, c.hint) << c.name;
    EXPECT_EQ(f.shows_mismatch, c.mismatch) << c.name;
  }
}

TEST(GateFaceTest, HeaderButtonAndSectionsFollowTheStateAndPairMode) {
  struct Case {
    VaultGateState state;
    bool pair;
    QString title, subtitle, submit;
    bool spinner, confirm, link, location;
  };
  const Case cases[] = {
      {VaultGateState::of(VaultGateKind::loading), false, t("content.vault.openingTitle"), t("content.vault.loadingSubtitle"),
       t("content.vault.unlock"), true, false, false, false},
      {VaultGateState::of(VaultGateKind::uninitialized), false, t("content.vault.welcome"), t("content.vault.setupSubtitle"),
       t("content.vault.create"), false, true, true, true},
      {VaultGateState::of(VaultGateKind::uninitialized), true, t("content.vault.pairDevice"), t("content.vault.pairSubtitle"),
       t("content.vault.pairDevice"), false, true, true, false},
      {VaultGateState::of(VaultGateKind::locked), false, t("content.vault.unlockTitle"), t("content.vault.unlockSubtitle"),
       t("content.vault.unlock"), false, false, false, true},
      {VaultGateState::failed("Kaputt"), false, t("content.vault.errorTitle"), "Kaputt", t("content.vault.unlock"), false,
       false, false, true},
  };
  for (const Case& c : cases) {
    GateFace f = compute_gate_face(GateInput{c.state, c.pair, false, "", "", ""});
    EXPECT_EQ(f.title, c.title);
    EXPECT_EQ(f.subtitle, c.subtitle);
    EXPECT_EQ(f.submit_title, c.submit);
    EXPECT_EQ(f.spinner_only, c.spinner);
    EXPECT_EQ(f.shows_confirm, c.confirm);
    EXPECT_EQ(f.shows_switch_link, c.link);
    EXPECT_EQ(f.shows_vault_location, c.location);
  }
}

}  // namespace
}  // namespace morva::app::ui
