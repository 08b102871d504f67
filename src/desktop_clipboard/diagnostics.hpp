#pragma once
// Diagnostic lines on standard error.
#include <string_view>

namespace mv::clipboard {

// Writes text and a line end to standard error at once.
void log_line(std::string_view text);

}  // namespace mv::clipboard
