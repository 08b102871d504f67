/*
 * Gives out the shell-open page script through a string view declared extern here.
 */
#include "shell/bridge_script.hpp"

namespace mv::shell {

namespace embedded {
extern const std::string_view bridge_shell_open_js;
}  // namespace embedded

std::string_view shell_open_script() { return embedded::bridge_shell_open_js; }

}  // namespace mv::shell
