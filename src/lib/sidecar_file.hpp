#pragma once
// The side-car file "halvorsync-mirovane.json" beside the executable: a JSON
// object whose text member "server_url" names a panel for a first start.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mv::startup {

inline constexpr std::string_view kSidecarFileName = "halvorsync-mirovane.json";

// The trimmed "server_url" of the side-car text, or nothing: when the text
// is not exactly one JSON value (only space, tab, LF and CR around it; a
// byte-order mark refused), is no object, its "server_url" (the last one
// when repeated) is no string, or the trimmed string is empty.
std::optional<std::string> sidecar_server_url(std::string_view text);

// Reads the file at path. Every failure (missing, not a regular file,
// unreadable, not UTF-8, malformed) silently gives nothing.
std::optional<std::string> read_sidecar_file(const std::filesystem::path& path);

// The candidate of the side-car file in the executable's folder.
std::optional<std::string> sidecar_candidate();

}  // namespace mv::startup
