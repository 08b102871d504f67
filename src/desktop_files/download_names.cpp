/*
 * Reduces a page's suggested name to one bare file name and fills in an extension for dialog
 * choices. components strips a drive or server-and-share prefix and splits on both slash kinds.
 * sanitize_download_name keeps the last part, and with_default_extension applies name_extension to
 * both the chosen name and the suggested one.
 */
#include "desktop_files/download_names.hpp"

#include <vector>

#include "desktop_files/path_text.hpp"

namespace mv::desktop_files {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The components of a Windows-style path, prefix and root left out.
std::vector<std::string_view> components(std::string_view text) {
    // Trace of "\\srv\share\dir\a.txt": the scan passes "srv" and "share" and stops at the
    // separator after share, leaving "\dir\a.txt".
    if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
        // \\server\share: both names belong to the prefix.
        std::size_t skipped = 0;
        std::size_t i = 2;
        while (i < text.size() && skipped < 2) {
            while (i < text.size() && !is_separator(text[i])) ++i;
            ++skipped;
            while (i < text.size() && is_separator(text[i]) && skipped < 2) ++i;
        }
        text.remove_prefix(i);
    } else if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
        text.remove_prefix(2);
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The <= also takes the text after the last separator, even when it is empty. Empty and "."
    // parts are dropped, so "a/./b/" gives "a" and "b".
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        auto part = text.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string sanitize_download_name(std::string_view name) {
    const auto parts = components(trimmed(name));
    if (parts.empty()) return std::string(kDefaultDownloadName);
    const auto last = parts.back();
    // A trailing ".." cannot serve as a file name, so "a/.." falls back to the default name.
    if (last == ".." || last.find('\0') != std::string_view::npos) return std::string(kDefaultDownloadName);
    return std::string(last);
}

std::optional<std::string> name_extension(std::string_view name) {
    if (name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    // A leading dot, as in ".profile", marks no extension, while "a." gives an empty one.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

std::filesystem::path with_default_extension(const std::filesystem::path& chosen, std::string_view name) {
    // A chosen name with any extension, even an empty one as in "report.", is kept unchanged.
    if (name_extension(chosen.filename().native())) return chosen;
    const auto extension = name_extension(name);
    if (!extension || extension->empty()) return chosen;
    std::filesystem::path extended = chosen;
    // A chosen "/home/u/report" with the name "report.pdf" becomes "/home/u/report.pdf".
    extended += "." + *extension;
    return extended;
}

}  // namespace mv::desktop_files
