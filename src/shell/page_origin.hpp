#pragma once
// What the UI process checks a calling document's address against: the web
// process reports the address, and a web process running hostile content
// could report any; the page the view has committed is the UI process's own
// knowledge.
#include <optional>
#include <string>
#include <string_view>

namespace mv::shell {

// The origin of a page address as scheme, host and port
// ("https://panel.example:8443", "mirovane://localhost"); a blob address has
// that of the address it wraps. Nothing for an address without a host
// (about:blank, data:) or one that does not parse.
std::optional<std::string> page_origin(std::string_view address);

// Whether a document at document_address can be a page of the origin of
// committed_address, the page its view has committed: both have an origin,
// and it is the same.
bool is_of_committed_origin(std::string_view document_address, std::string_view committed_address);

}  // namespace mv::shell
