#pragma once
// The text format of the page bridge. The bridge script sends each page call
// as one JSON text:
//   {"cmd": <command key>, "args": <argument value>}   or, for a byte buffer,
//   {"cmd": <command key>, "bytes": [0..255, ...]}
// (who is calling travels beside it, set by the web-process extension, never
// by page script). Every answer goes back as an envelope, so that the page
// sees the plain error text rather than an Error object:
//   {"ok":true,"value":<value>}   or   {"ok":false,"error":"<text>"}
#include <string>
#include <string_view>

#include "support/args.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace mv::shell {

struct BridgeRequest {
    std::string command;
    Payload payload;
};

// Fails with the text the page is answered with when the text is no request
// of the form above: "invalid args: the message is not well-formed JSON
// text", or "invalid args: the message is no bridge request".
Result<BridgeRequest> parse_bridge_request(std::string_view text);

// A bytes answer (see bytes_answer in shell.hpp) carries its Base64 text, a
// ready-made JSON text (json_text_value) that text as it is.
std::string answer_envelope(const Answer& answer);

// Compact JSON text of a value, invalid UTF-8 replaced; a binary value is
// its Base64 text, a ready-made JSON text the text itself.
std::string compact_json(const OrderedJson& value);

}  // namespace mv::shell
