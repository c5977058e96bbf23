#include "morva/storage/store_time.h"

namespace morva::storage {

int64_t now_ms(const support::Clock& clock) {
  int64_t ms = clock.now_ms();
  return ms < 0 ? 0 : ms;
}

}  // namespace morva::storage
