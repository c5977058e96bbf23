#pragma once
// The window shell's own state, shared by every window: flags that menu
// commands raise for the shell to act on, and the back/forward history of
// selections.
//
// Thread rule: main thread only.
#include <optional>
#include <vector>

#include "morva/app/model/app_state.h"
#include "morva/app/model/observable.h"

namespace morva::app::model {

enum class SmartFolderEditing { none, creating };

struct ShellState {
  Observable<bool> database_create_open{false};
  Observable<SmartFolderEditing> smart_folder_editing{SmartFolderEditing::none};
  Observable<bool> palette_open{false};
  Observable<bool> accept_invite_open{false};
  Observable<bool> sidebar_visible{true};
};

// Back and forward stacks of selections ("nothing selected" is an entry
// too). A step sets `suppress` when it changes the selection, so that the
// shell does not record that change as a new step.
class HistoryNav {
 public:
  using Entry = std::optional<AppSelection>;

  // Records a selection change made by the user: the old selection goes on
  // the back stack and the forward stack is cleared. A change made by a
  // step (suppress set) only clears the flag.
  void record(const Entry& previous);
  // Pops the back (forward) stack, pushes `current` on the other and answers
  // the entry to select; none when the stack is empty.
  std::optional<Entry> step_back(const Entry& current);
  std::optional<Entry> step_forward(const Entry& current);

  Observable<bool> can_go_back{false};
  Observable<bool> can_go_forward{false};
  bool suppress = false;
  const std::vector<Entry>& back() const { return back_; }
  const std::vector<Entry>& forward() const { return forward_; }

 private:
  std::optional<Entry> step(std::vector<Entry>& from, std::vector<Entry>& to, const Entry& current);
  void update_flags();

  std::vector<Entry> back_, forward_;
};

}  // namespace morva::app::model
