/*
 * Exposes the embedded desktop script text through a plain function.
 */
#include "lib/desktop_script.hpp"

namespace mv {

namespace shell::embedded {
extern const std::string_view desktop_js;
}

std::string_view desktop_script() { return shell::embedded::desktop_js; }

}  // namespace mv
