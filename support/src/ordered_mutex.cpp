#include "support/ordered_mutex.h"

#ifndef NDEBUG
#include <algorithm>
#include <string>
#include <vector>

#include "support/fatal.h"

namespace support {
namespace {
// The ordered mutexes this thread holds, in the order taken.
thread_local std::vector<const OrderedMutex*> t_held;
}  // namespace

void OrderedMutex::check_order() const {
  for (const OrderedMutex* held : t_held) {
    if (held->rank() >= rank_) {
      fatal("lock order violated: " + std::string(name_) + " (rank " + std::to_string(rank_) +
            ") taken while holding " + std::string(held->name()) + " (rank " + std::to_string(held->rank()) + ")");
    }
  }
}

void OrderedMutex::note_held() { t_held.push_back(this); }

void OrderedMutex::note_released() {
  auto it = std::find(t_held.rbegin(), t_held.rend(), this);
  if (it != t_held.rend()) t_held.erase(std::next(it).base());
}

}  // namespace support
#endif
