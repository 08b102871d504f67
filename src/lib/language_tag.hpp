#pragma once
// The form of an interface language the client accepts and passes on to the
// panel as its language cookie: a language tag such as "pt-BR". The desktop
// script (scripts/desktop.js) applies the same rule.
#include <cstddef>
#include <string_view>

namespace mv {

inline constexpr std::size_t kMaxLanguageTagLength = 35;

// True for 1 to 35 characters, each an ASCII letter, digit or "-".
bool is_language_tag(std::string_view text);

}  // namespace mv
