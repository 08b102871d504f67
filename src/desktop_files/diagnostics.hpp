#pragma once
#include <string_view>

namespace mv::desktop_files {

// Writes "[desktop_files] <line>" and a line feed to standard error in one piece.
void log_line(std::string_view line);

}  // namespace mv::desktop_files
