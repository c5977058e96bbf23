#pragma once
// The application's observer as the rooms see it. Rooms call it from their
// own tasks after they applied remote changes or when their connection
// changes. The call interface's generated observer proxy implements it, so
// the observer given to sync start reaches the rooms as it is.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva::sync {

class RemoteUpdateObserver {
 public:
  virtual ~RemoteUpdateObserver() = default;
  virtual void on_structure_changed() const = 0;
  virtual void on_notebook_changed(std::string_view notebook_id) const = 0;
  virtual void on_body_changed(std::string_view page_id) const = 0;
  // An empty list: the whole database may have changed.
  virtual void on_database_rows_changed(std::string_view database_id, const std::vector<std::string>& row_ids,
                                        uint64_t generation) const = 0;
  virtual void on_note_catalog_changed(std::string_view notebook_id, const std::vector<std::string>& note_ids,
                                       uint64_t generation) const = 0;
  // "connecting", "syncing", "live" or "disconnected".
  virtual void on_room_status(std::string_view room_id, std::string_view status) const = 0;
  virtual void on_page_awareness(std::string_view page_id, std::string_view payload_b64) const = 0;
};

}  // namespace morva::sync
