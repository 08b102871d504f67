#pragma once
// The local pages, stored as one Brotli stream each and decompressed anew at
// every lookup, with the script-source hashes of their scripts.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/local_pages.hpp"

namespace mv::permissions {

class LocalPageTable {
public:
    // The table made from pages/ when the program was built.
    static LocalPageTable builtin();

    // "/setup.html", "/setup.js", "/settings.html", "/settings.js",
    // "/error.html", "/error.js", and the stylesheet and script they share:
    // "/common.css", "/common.js".
    std::vector<std::string_view> paths() const;

    // The page's decompressed bytes with its content type; nothing for any
    // other path ("/", "/index.html", "setup.html" without the "/").
    std::optional<LocalPage> lookup(std::string_view path) const;

    // "'sha256-<Base64 of the SHA-256 of the script's text>'", one per script.
    std::span<const std::string_view> script_hashes() const;

    // A page's own inline-script hashes (none) followed by the script hashes.
    std::vector<std::string> csp_hashes(std::string_view path) const;

private:
    LocalPageTable() = default;
};

}  // namespace mv::permissions
