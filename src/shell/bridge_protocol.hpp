#pragma once
// The wire format between the bridge script and the native side. A page call
// arrives as one JSON text:
//   {"key": <invoke key>, "cmd": <command key>, "doc": <document URL>,
//    "args": <argument value>}           or, for a byte buffer,
//   {"key": ..., "cmd": ..., "doc": ..., "bytes": [0..255, ...]}
// Every answer goes back as an envelope, so that the page sees the plain
// error text rather than an Error object:
//   {"ok":true,"value":<value>}   or   {"ok":false,"error":"<text>"}
#include <string>
#include <string_view>

#include "support/args.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace mv::shell {

struct BridgeRequest {
    std::string key;
    std::string command;
    std::string document_url;  // the calling document's address at its start
    Payload payload;
};

// Fails (with a reason for the diagnostic line, never shown to the page) when
// the text is no request of the form above.
Result<BridgeRequest> parse_bridge_request(std::string_view text);

std::string answer_envelope(const Answer& answer);

// Compact JSON text of a value, invalid UTF-8 replaced.
std::string compact_json(const OrderedJson& value);

}  // namespace mv::shell
