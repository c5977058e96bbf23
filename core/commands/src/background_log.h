#pragma once
// Background work and item-skipping migrations report a failure as one line
// on standard error beginning "morva: "; nothing else is told.
#include <string_view>

namespace morva::commands {

// Writes "morva: " + message and a line break to standard error in one write.
void report_to_stderr(std::string_view message);

}  // namespace morva::commands
