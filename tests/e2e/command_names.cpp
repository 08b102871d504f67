// Prints the name of every command a page may call, native and the shell's
// own, one a line, straight from the command tables: the end-to-end audit
// of the UI thread runs each, so a command added later is covered.
#include <iostream>

#include "commands/command_names.hpp"

int main() {
    for (std::string_view name : mv::kCommandNames) std::cout << name << '\n';
    for (std::string_view name : mv::kShellCommandNames) std::cout << name << '\n';
    return 0;
}
