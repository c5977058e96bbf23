#include "morva/commands/page_key_gc.h"

namespace morva::commands {

using error::Error;

Task<uint32_t> delete_page_resource_keys(storage::AppState& state, std::string resource_type,
                                         std::vector<std::string> ids) {
  if (resource_type != "pages") {
    co_return support::fail(
        Error::crypto("delete_resource_keys: only the 'pages' namespace is eligible for GC"));
  }
  auto store = co_await state.lock_store();
  auto& conn = store.conn();
  uint32_t deleted = 0;
  for (const auto& id : ids) {
    auto refs = conn.prepare(
        "SELECT 1 FROM pages WHERE id = ?1\n"
        "UNION SELECT 1 FROM attachments WHERE page_id = ?1\n"
        "UNION SELECT 1 FROM shared_notes WHERE page_id = ?1\n"
        "LIMIT 1");
    if (!refs) co_return support::fail(std::move(refs.error()));
    refs->bind(1, id);
    auto referenced = refs->step();
    if (!referenced) co_return support::fail(std::move(referenced.error()));
    if (*referenced) continue;
    auto del = conn.prepare(
        "DELETE FROM resource_keys WHERE resource_type = 'pages' AND resource_id = ?1");
    if (!del) co_return support::fail(std::move(del.error()));
    del->bind(1, id);
    if (auto r = del->run(); !r) co_return support::fail(std::move(r.error()));
    deleted += static_cast<uint32_t>(conn.changes());
  }
  co_return deleted;
}

}  // namespace morva::commands
