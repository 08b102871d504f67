#pragma once
// The answer of one command, in the form that carries it best to the page.
// Each form is a type of its own, so that no answer can be taken for another.
#include <cstddef>
#include <string>
#include <variant>

#include "support/args.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace mv {

// JSON text written directly (json_text.hpp), for answers too large to build
// as a JSON value first; every writer of answers puts it in place as it is.
struct JsonText {
    std::string text;
};

// Raw bytes, which the page receives as their Base64 text: the bridge carries
// them as bytes to the web process, which makes the text.
struct RawBytes {
    Bytes bytes;
};

// count bytes that the command wrote at the start of the room its responder
// lent (shell::Responder::bytes_room); the page receives their Base64 text.
struct RoomBytes {
    std::size_t count = 0;
};

using AnswerValue = std::variant<OrderedJson, JsonText, RawBytes, RoomBytes>;

// The answer of one command: a value in one of the forms above, or an error
// text.
using Answer = Result<AnswerValue>;

// The compact JSON text the page receives for a value, invalid UTF-8
// replaced: a JSON value as dump_compact writes it, a ready-made text as it
// is, raw bytes as their quoted Base64 text. The bytes of a room are not in
// the value: it is written as no bytes ("").
std::string dump_compact(const AnswerValue& value);

}  // namespace mv
