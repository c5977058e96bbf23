#include "morva/app/model/types/testing/key_localizer.h"

#include <cstdlib>
#include <ctime>

namespace morva::app::model::testing {

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) {
    old_ = old;
    had_old_ = true;
  }
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_old_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace morva::app::model::testing
