#pragma once
// Which of the page's path texts name something on disk.
#include <string>
#include <vector>

namespace mv::drag {

// The texts, trimmed of Unicode white space at both ends, that could name a
// file: blank texts and texts holding a NUL byte are left out. No file-system
// call: the UI thread may use it.
std::vector<std::string> drag_path_texts(const std::vector<std::string>& paths);

// Of drag_path_texts(paths), those that name something the file system
// finds (links followed, so a dangling link is left out), in the order given
// and with duplicates kept. The kept texts are otherwise unchanged: not made
// absolute or canonical. Looks at the file system: never on the UI thread.
std::vector<std::string> existing_drag_paths(const std::vector<std::string>& paths);

}  // namespace mv::drag
