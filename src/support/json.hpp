#pragma once
// JSON rules shared by every component.
// - Records (AppConfig, FileEntry, ProbeResult, ...) are OrderedJson so their
//   fields keep the order the records define.
// - Objects built ad hoc for an answer are Json, whose keys come out sorted.
// - Writing never throws on invalid UTF-8: bad bytes become U+FFFD.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace mv {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text ("{"a":1}"), invalid UTF-8 replaced.
std::string dump_compact(const OrderedJson& value);
std::string dump_compact(const Json& value);

// A record's optional text field: the text, or null when absent.
OrderedJson text_or_null(const std::optional<std::string>& text);

// How deep arrays and objects may nest in a text the readers below accept.
// Copying, comparing and writing a value recurse once per level, so a page
// could otherwise exhaust a thread's stack with a few kilobytes of "[[[[".
// The arguments of every command nest two levels at most; 128 levels leave
// room for any value a page has reason to send and keep that recursion far
// within the stack of any thread, sanitizer builds included.
inline constexpr std::size_t kMaxJsonNesting = 128;

// Parses page-supplied JSON (command arguments). Standard JSON, except that
// a lone surrogate escape in a string ("\ud800" without its low half, or a
// low half alone) is read as U+FFFD, as a page's JSON.stringify may write
// one. Fails with the reader's description (nesting deeper than
// kMaxJsonNesting included); never throws.
Result<Json> parse_json(std::string_view text);

// As parse_json, but also refuses what nlohmann accepts silently:
// a leading byte-order mark and a key repeated inside one object.
Result<Json> parse_json_strict(std::string_view text);

}  // namespace mv
