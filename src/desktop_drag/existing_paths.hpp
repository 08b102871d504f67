#pragma once
// Which of the page's path texts name something on disk.
#include <string>
#include <vector>

namespace mv::drag {

// The texts, trimmed of Unicode white space at both ends, that name something
// the file system finds (links followed, so a dangling link is left out), in
// the order given and with duplicates kept. Blank texts and texts holding a
// NUL byte are left out. The kept texts are otherwise unchanged: not made
// absolute or canonical.
std::vector<std::string> existing_drag_paths(const std::vector<std::string>& paths);

}  // namespace mv::drag
