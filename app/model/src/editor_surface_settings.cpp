#include "morva/app/model/editor_surface_settings.h"

#include "morva/app/model/user_defaults.h"

namespace morva::app::model {

EditorSurfaceSettings::EditorSurfaceSettings(UserDefaults& defaults)
    : defaults_(defaults),
      topBar_(defaults.boolean(QString::fromLatin1(kTopBarKey)).value_or(false)),
      bubbleMenu_(defaults.boolean(QString::fromLatin1(kBubbleMenuKey)).value_or(true)),
      slashMenu_(defaults.boolean(QString::fromLatin1(kSlashMenuKey)).value_or(true)) {}

EditorSurfaceSettings& EditorSurfaceSettings::shared(UserDefaults& defaults) {
  static EditorSurfaceSettings instance(defaults);
  return instance;
}

void EditorSurfaceSettings::set(Observable<bool>& slot, const char* key, bool on) {
  if (slot.set(on)) defaults_.set(QString::fromLatin1(key), QJsonValue(on));
}

void EditorSurfaceSettings::setTopBarEnabled(bool on) { set(topBar_, kTopBarKey, on); }
void EditorSurfaceSettings::setBubbleMenuEnabled(bool on) { set(bubbleMenu_, kBubbleMenuKey, on); }
void EditorSurfaceSettings::setSlashMenuEnabled(bool on) { set(slashMenu_, kSlashMenuKey, on); }

}  // namespace morva::app::model
