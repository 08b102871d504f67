#pragma once
// The text format of the page bridge. Each page call carries its command
// name on its own, so that its rights are checked before anything else is
// read, and beside it the payload as one JSON text:
//   {"args": <argument value>}   or, for a byte buffer,   {"bytes": [0..255, ...]}
// (who is calling travels beside it, set by the web-process extension, never
// by page script). Every answer goes back as an envelope, so that the page
// sees the plain error text rather than an Error object:
//   {"ok":true,"value":<value>}   or   {"ok":false,"error":"<text>"}
#include <string>
#include <string_view>

#include "support/answer.hpp"
#include "support/args.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace mv::shell {

// The failure of a call whose message is no bridge request.
inline constexpr const char* kNoRequest = "invalid args: the message is no bridge request";

// The payload of a call; without "args" or "bytes" an empty argument object.
// Fails with the text the page is answered with when the text is no payload
// of the form above: "invalid args: the message is not well-formed JSON
// text", or "invalid args: the message is no bridge request".
Result<Payload> parse_bridge_payload(std::string_view text);

// The envelope of a successful answer is its value's text between these
// two; the value's text is as dump_compact(AnswerValue) writes it.
inline constexpr std::string_view kOkEnvelopeHead = "{\"ok\":true,\"value\":";
inline constexpr std::string_view kEnvelopeTail = "}";

std::string answer_envelope(const Answer& answer);

}  // namespace mv::shell
