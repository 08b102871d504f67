/*
 * Prefixes each diagnostic line with the module tag and sends it to standard error as one flushed
 * write.
 */
#include "desktop_files/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace mv::desktop_files {

void log_line(std::string_view line) {
    std::string text = "[desktop_files] ";
    text.append(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace mv::desktop_files
