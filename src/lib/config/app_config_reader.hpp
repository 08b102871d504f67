#pragma once
// Reads the configuration file's text into an AppConfig.
//
// The rules: an object whose five known keys are matched exactly after
// unescaping (other keys skipped, a repeated known key an error), or an array
// of the values in field order (missing trailing values take their defaults);
// config_version an integer from 0 to 4294967295, tls_strict true or false,
// the texts a string or null; only space, tab, line feed and carriage return
// around the value. A fault is described as
// "<what> at line L column C", the column counted in bytes from 1 (0 when the
// text ends before the line's first byte).
#include <string_view>

#include "lib/config/app_config.hpp"
#include "support/result.hpp"

namespace mv {

// config_version is returned as read (0 included).
Result<AppConfig> read_app_config(std::string_view text);

}  // namespace mv
