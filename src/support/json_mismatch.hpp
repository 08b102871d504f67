#pragma once
// How a JSON reader words a value of the wrong kind or range:
// "invalid type: string \"x\", expected u32",
// "invalid value: integer `-1`, expected u64",
// "invalid type: floating point `1.0`, expected u32",
// "invalid type: null, expected a string".
// The argument reader and the configuration reader share these words.
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace mv::json_mismatch {

// A number as a decimal text with at least one fraction digit and no
// exponent: 1.0 -> "1.0", 1e20 -> "100000000000000000000.0", 0.5 -> "0.5".
std::string float_text(double value);

// A text between double quotes, with quotes, backslashes and control
// characters escaped: "a\"b" -> "\"a\\\"b\"", "\x01" -> "\"\\u{1}\"".
std::string quoted(std::string_view text);

// What was found, as the mismatch texts name it.
std::string unsigned_integer(std::uint64_t value);  // "integer `5`"
std::string signed_integer(std::int64_t value);     // "integer `-5`"
std::string floating_point(double value);           // "floating point `1.5`"
std::string string_value(std::string_view text);    // "string \"x\""
std::string boolean(bool value);                    // "boolean `true`"
inline constexpr std::string_view null_value = "null";
inline constexpr std::string_view sequence = "sequence";
inline constexpr std::string_view map = "map";

// The description of any JSON value by the names above.
std::string describe(const Json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, std::string_view expected);

}  // namespace mv::json_mismatch
