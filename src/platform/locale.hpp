#pragma once
#include <optional>
#include <string>

namespace mv::platform {

// The user's preferred interface language as a BCP 47 tag ("pt-BR"), or
// nothing when the system names none. Linux: LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG in that order; "C" and "POSIX" name none.
std::optional<std::string> preferred_ui_language();

}  // namespace mv::platform
