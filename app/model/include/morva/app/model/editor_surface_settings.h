#pragma once
// The three switches of the page editor's extra surfaces: the formatting
// bar above the text, the bubble toolbar over a selection and the slash
// menu. They are preferences of the device, kept in the user defaults, and
// apply to every open editor at once: editors observe them.
//
// Thread rule: main thread only.
#include "morva/app/model/observable.h"

namespace morva::app::model {

class UserDefaults;

class EditorSurfaceSettings {
 public:
  static constexpr const char* kTopBarKey = "morva.editor.topBarEnabled";
  static constexpr const char* kBubbleMenuKey = "morva.editor.bubbleMenuEnabled";
  static constexpr const char* kSlashMenuKey = "morva.editor.slashMenuEnabled";

  // Reads the switches; a missing value, or one that is not a Boolean,
  // gives the default (bar off, bubble toolbar and slash menu on). Writes
  // nothing.
  explicit EditorSurfaceSettings(UserDefaults& defaults);
  EditorSurfaceSettings(const EditorSurfaceSettings&) = delete;
  EditorSurfaceSettings& operator=(const EditorSurfaceSettings&) = delete;

  // The one instance every editor reads, made from `defaults` on the first
  // call; later calls return it whatever they pass.
  static EditorSurfaceSettings& shared(UserDefaults& defaults);

  const Observable<bool>& topBarEnabled() const { return topBar_; }
  const Observable<bool>& bubbleMenuEnabled() const { return bubbleMenu_; }
  const Observable<bool>& slashMenuEnabled() const { return slashMenu_; }
  Observable<bool>& topBarEnabled() { return topBar_; }
  Observable<bool>& bubbleMenuEnabled() { return bubbleMenu_; }
  Observable<bool>& slashMenuEnabled() { return slashMenu_; }

  // A different value notifies the switch's observers and is written under
  // its key; the same value again writes nothing.
  void setTopBarEnabled(bool on);
  void setBubbleMenuEnabled(bool on);
  void setSlashMenuEnabled(bool on);

 private:
  void set(Observable<bool>& slot, const char* key, bool on);

  UserDefaults& defaults_;
  Observable<bool> topBar_;
  Observable<bool> bubbleMenu_;
  Observable<bool> slashMenu_;
};

}  // namespace morva::app::model
