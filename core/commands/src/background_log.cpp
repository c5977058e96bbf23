#include "background_log.h"

#include <cstdio>
#include <string>

namespace morva::commands {

void report_to_stderr(std::string_view message) {
  std::string line = "morva: ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace morva::commands
