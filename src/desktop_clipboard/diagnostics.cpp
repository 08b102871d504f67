/*
 * Builds the whole line first so it goes out in one write, then flushes.
 */
#include "desktop_clipboard/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace mv::clipboard {

void log_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace mv::clipboard
