#include "morva/app/model/vault_location.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <system_error>

#include "morva/app/model/lifecycle_log.h"
#include "morva/app/model/user_defaults.h"

namespace morva::app::model {

namespace fs = std::filesystem;

fs::path support_base_directory() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::tempPath();
  return fs::path(base.toStdString());
}

fs::path support_directory() { return support_base_directory() / "Ardune"; }

std::vector<fs::path> legacy_support_directories() {
  return {support_base_directory() / "Morva", support_base_directory() / "MorvaNativePreview"};
}

namespace {

bool is_file_item(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

struct Holds {
  bool main = false;
  bool rows = false;
};

Holds holds(const fs::path& folder) { return {is_file_item(folder / kVaultFileName), is_file_item(folder / kRowStoreFileName)}; }

SupportMigrationFailure fs_failure(const std::error_code& ec) {
  return {SupportMigrationError::fileSystem, ec.message()};
}

}  // namespace

support::Result<fs::path, SupportMigrationFailure> migrate_support_directory(const fs::path& current,
                                                                             const std::vector<fs::path>& legacy) {
  using support::fail;
  const Holds cur = holds(current);
  std::vector<fs::path> candidates;
  std::vector<Holds> legacy_holds;
  for (const auto& l : legacy) legacy_holds.push_back(holds(l));
  for (size_t i = 0; i < legacy.size(); ++i) {
    if (legacy_holds[i].rows && !legacy_holds[i].main) {
      return fail(SupportMigrationFailure{SupportMigrationError::incompleteLegacyVault, {}});
    }
  }
  std::vector<size_t> cand;
  for (size_t i = 0; i < legacy.size(); ++i) {
    if (legacy_holds[i].main) cand.push_back(i);
  }
  if (cand.size() >= 2) return fail(SupportMigrationFailure{SupportMigrationError::conflictingVaults, {}});
  if (cur.main) {
    if (cand.empty()) return current;
    return fail(SupportMigrationFailure{SupportMigrationError::conflictingVaults, {}});
  }
  std::error_code ec;
  if (cand.size() == 1) {
    const fs::path& candidate = legacy[cand[0]];
    if (!legacy_holds[cand[0]].rows) return fail(SupportMigrationFailure{SupportMigrationError::incompleteLegacyVault, {}});
    bool exists = fs::exists(fs::symlink_status(current, ec));  // "not found" also sets ec
    ec.clear();
    if (!exists) {
      fs::rename(candidate, current, ec);
      if (ec) return fail(fs_failure(ec));
      return current;
    }
    fs::directory_iterator it(current, ec);
    if (ec) return fail(fs_failure(ec));
    if (it != fs::directory_iterator()) return candidate;  // used in place
    fs::remove(current, ec);
    if (ec) return fail(fs_failure(ec));
    fs::rename(candidate, current, ec);
    if (ec) return fail(fs_failure(ec));
    return current;
  }
  if (cur.rows) return fail(SupportMigrationFailure{SupportMigrationError::conflictingVaults, {}});
  fs::create_directories(current, ec);
  if (ec) return fail(fs_failure(ec));
  return current;
}

std::optional<std::string> configured_vault_path(const UserDefaults& defaults) {
  if (const char* env = std::getenv("MORVA_DB_PATH"); env && *env) return std::string(env);
  if (auto stored = defaults.string(QStringLiteral("morva.vault.path")); stored && !stored->isEmpty()) {
    return stored->toStdString();
  }
  return std::nullopt;
}

support::Result<std::string, SupportMigrationFailure> resolve_vault_database_path(const UserDefaults& defaults) {
  if (auto configured = configured_vault_path(defaults)) {
    std::error_code ec;
    fs::create_directories(fs::path(*configured).parent_path(), ec);
    return *configured;
  }
  auto legacy = legacy_support_directories();
  auto folder = migrate_support_directory(support_directory(), legacy);
  if (!folder) return support::propagate(std::move(folder));
  if (*folder == support_directory()) {
    std::error_code ec;
    bool any_left = false;
    for (const auto& l : legacy) any_left = any_left || fs::exists(l, ec);
    if (!any_left) record_lifecycle(LifecycleEvent::supportDirectoryMigration, LifecycleOutcome::succeeded);
  }
  return (*folder / kVaultFileName).string();
}

bool is_smoke_run() {
  const char* v = std::getenv("MORVA_SMOKE");
  return v && std::string_view(v) == "1";
}

}  // namespace morva::app::model
