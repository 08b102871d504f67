#pragma once
// The origin of a page address, one definition for both processes: the web
// process binds a document to its address only where the engine's origin for
// the document is the address's, and the UI process checks that address
// against the page the view has committed (a web process running hostile
// content could report any address; the committed page is the UI process's
// own knowledge).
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
