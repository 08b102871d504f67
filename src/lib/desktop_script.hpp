#pragma once
// The desktop script (scripts/desktop.js), embedded when the program is built.
// It goes into the main frame of the main window and of every session window.
#include <string_view>

namespace mv {

std::string_view desktop_script();

}  // namespace mv
