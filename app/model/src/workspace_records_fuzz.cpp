// Bytes read back from the user defaults (workspace preferences, source
// selections) and stored page bodies (their searchable text): any input
// reads or is refused, and what reads writes back and reads again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/app/model/tag_index.h"
#include "morva/app/model/user_defaults.h"
#include "morva/app/model/workspace_preferences.h"

namespace model = morva::app::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)model::searchable_text_of_body(text);

  const QString stored = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  model::MemoryDefaults defaults;
  model::WorkspacePreferencesStore prefs(defaults);
  defaults.set(QString::fromStdString("morva.workspace-preferences.v1." + model::url_safe_key_part("/v") + "." +
                                      model::url_safe_key_part("nb")),
               stored);
  const auto loaded = prefs.load("/v", "nb");
  if (!prefs.save(loaded, "/v", "nb") || prefs.load("/v", "nb") != loaded) std::abort();

  model::WorkspaceSourceSelectionStore selections(defaults);
  defaults.set(QString::fromStdString("morva.workspace-sources.v2." + model::url_safe_key_part("/v") + ".nb.tasks"),
               stored);
  (void)selections.load("/v", "nb", model::WorkspaceModule::tasks);
  return 0;
}
