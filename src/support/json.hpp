#pragma once
// JSON rules shared by every component.
// - Records (AppConfig, FileEntry, ProbeResult, ...) are OrderedJson so their
//   fields keep the order the records define.
// - Objects built ad hoc for an answer are Json, whose keys come out sorted.
// - Writing never throws on invalid UTF-8: bad bytes become U+FFFD.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace mv {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The answer of one command: a JSON value, or an error text.
using Answer = Result<OrderedJson>;

// Compact text ("{"a":1}"), invalid UTF-8 replaced. A binary value (a bytes
// answer) is written as the quoted Base64 text a page receives for it.
std::string dump_compact(const OrderedJson& value);
std::string dump_compact(const Json& value);

// Parses page-supplied JSON (command arguments). Standard JSON only.
// Fails with the reader's description; never throws.
Result<Json> parse_json(std::string_view text);

// As parse_json, but also refuses what nlohmann accepts silently:
// a leading byte-order mark and a key repeated inside one object.
Result<Json> parse_json_strict(std::string_view text);

}  // namespace mv
