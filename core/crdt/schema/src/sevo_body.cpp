#include "morva/crdt/sevo_body.h"

#include "support/uuid.h"

namespace morva::crdt::sevo_body {

SevoBodyError SevoBodyError::invalid_block_uuid(std::string_view text) {
  return SevoBodyError{"invalid block UUID `" + std::string(text) + "`"};
}

std::string new_block_id() { return support::Uuid::v4().to_string(); }

BodyResult<std::string> parse_block_id(std::string_view text) {
  auto uuid = support::Uuid::parse(text);
  if (!uuid) return support::fail(SevoBodyError::invalid_block_uuid(text));
  return uuid->to_string();
}

namespace {
const BlockSnapshot* find_block(const std::vector<BlockSnapshot>& roots, std::string_view id) {
  // Explicit stack: a body may nest deeper than the call stack should.
  std::vector<const BlockSnapshot*> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const BlockSnapshot* b = stack.back();
    stack.pop_back();
    if (b->id == id) return b;
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}
}  // namespace

BodyResult<BlockSnapshot> MemBody::block(std::string_view id) const {
  if (const BlockSnapshot* b = find_block(roots_, id)) return *b;
  return support::fail(SevoBodyError{"block `" + std::string(id) + "` not found"});
}

BodyResult<RootBlockWindow> MemBody::root_block_window(uint64_t offset, uint64_t limit) const {
  ++windows_read_;
  RootBlockWindow w;
  w.total = roots_.size();
  w.offset = std::min<uint64_t>(offset, roots_.size());
  uint64_t end = w.offset + std::min<uint64_t>(limit, roots_.size() - w.offset);
  w.blocks.assign(roots_.begin() + static_cast<ptrdiff_t>(w.offset), roots_.begin() + static_cast<ptrdiff_t>(end));
  return w;
}

}  // namespace morva::crdt::sevo_body
