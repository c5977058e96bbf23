#pragma once
// The application's observer as the rooms see it. Rooms call it from their
// own tasks after they applied remote changes or when their connection
// changes; the call interface adapts the application's registered observer
// to it.
#include <cstdint>
#include <string>
#include <vector>

namespace morva::sync {

class RemoteUpdateObserver {
 public:
  virtual ~RemoteUpdateObserver() = default;
  virtual void on_structure_changed() = 0;
  virtual void on_notebook_changed(std::string notebook_id) = 0;
  virtual void on_body_changed(std::string page_id) = 0;
  // An empty list: the whole database may have changed.
  virtual void on_database_rows_changed(std::string database_id, std::vector<std::string> row_ids,
                                        uint64_t generation) = 0;
  virtual void on_note_catalog_changed(std::string notebook_id, std::vector<std::string> note_ids,
                                       uint64_t generation) = 0;
  // "connecting", "syncing", "live" or "disconnected".
  virtual void on_room_status(std::string room_id, std::string status) = 0;
  virtual void on_page_awareness(std::string page_id, std::string payload_b64) = 0;
};

}  // namespace morva::sync
