#include "shell/page_origin.hpp"

#include "support/url.hpp"

namespace mv::shell {

std::optional<std::string> page_origin(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) return std::nullopt;
    if (auto origin = parsed->origin()) return origin->serialize();
    // Our own scheme is not one the URL Standard gives an origin; its host
    // and port still tell its pages from any other.
    if (parsed->scheme == "blob" || !parsed->host || parsed->host->empty()) return std::nullopt;
    url::Origin tuple{parsed->scheme, *parsed->host, parsed->port};
    return tuple.serialize();
}

bool is_of_committed_origin(std::string_view document_address, std::string_view committed_address) {
    const auto origin = page_origin(document_address);
    return origin && origin == page_origin(committed_address);
}

}  // namespace mv::shell
