#pragma once
// The text format of the page bridge. The bridge script sends each page
// call's payload as one JSON text:
//   {"args": <argument value>}   or, for a byte buffer,   {"bytes": [0..255, ...]}
// (the command name and who is calling travel beside it; the caller is set
// by the web-process extension, never by page script). Every answer goes back as an envelope, so that the page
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

// The call of command with the payload text. Fails with the text the page is
// answered with when the payload is none of the forms above: "invalid args:
// the message is not well-formed JSON text", or "invalid args: the message is
// no bridge request".
Result<BridgeRequest> parse_bridge_request(std::string command, std::string_view payload);

// A bytes answer (see bytes_answer in shell.hpp) carries its Base64 text.
std::string answer_envelope(const Answer& answer);

// Compact JSON text of a value, invalid UTF-8 replaced; a binary value is
// its Base64 text.
std::string compact_json(const OrderedJson& value);

}  // namespace mv::shell
