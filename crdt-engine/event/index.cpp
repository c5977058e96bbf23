#include <string>

#include "sevo/event/diff.h"

namespace sevo {

std::string to_string(const Index& step) {
  if (const InternalString* key = step.as_key()) return std::string(key->as_str());
  if (const uint64_t* pos = step.as_seq()) return std::to_string(*pos);
  const TreeID& node = *step.as_node();
  return std::to_string(node.peer) + "@" + std::to_string(node.counter);
}

}  // namespace sevo
