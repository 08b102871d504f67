#pragma once
// JSON text written directly, byte for byte as dump_compact writes the same
// value, for answers too large to build as a JSON value first (JsonText in
// answer.hpp carries such text as an answer).
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace mv {

// Appends text as a JSON string ("..." with the escapes the JSON library
// writes: \" \\ \b \f \n \r \t, other control characters as \u00xx); an
// invalid UTF-8 sequence is replaced as dump_compact replaces it.
void append_json_string(std::string& out, std::string_view text);
// The same without the quotes: the text's part inside a JSON string, so that
// pieces escaped apart join into one string. Pieces must split text between
// whole UTF-8 sequences.
void append_json_string_content(std::string& out, std::string_view text);
// Appends the decimal digits of value.
void append_json_number(std::string& out, std::uint64_t value);

}  // namespace mv
