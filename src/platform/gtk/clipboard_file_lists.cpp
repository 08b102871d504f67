/*
 * Converts between local paths and the two clipboard file-list texts. split_lines breaks a text
 * into lines, and append_local_path keeps only lines that g_filename_from_uri turns into a path;
 * both parsers share these. make_file_list_texts builds both texts from one list of paths.
 */
#include "platform/gtk/clipboard_file_lists.hpp"

#include <glib.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace mv::platform {
namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The <= keeps a last line without a newline; "a\r\nb\n" gives "a", "b" and a final empty
    // line, and an empty text gives one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Lines ended by CRLF, as text/uri-list requires, lose their "\r" too.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The local path of a "file:" URI; nothing for other URIs.
void append_local_path(std::string_view uri, std::vector<std::string>& paths) {
    // Empty lines, such as the one after a final newline, add no path.
    if (uri.empty()) return;
    const std::string text(uri);
    g_autofree gchar* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    if (path != nullptr) paths.emplace_back(path);
}

}  // namespace

std::vector<std::string> paths_from_gnome_copied_files(std::string_view text) {
    std::vector<std::string> paths;
    const auto lines = split_lines(text);
    // The first line says "copy" or "cut"; a paste copies in both cases.
    for (std::size_t i = 1; i < lines.size(); ++i) append_local_path(lines[i], paths);
    return paths;
}

std::vector<std::string> paths_from_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    for (auto line : split_lines(text)) {
        // Lines starting with "#" are comments in text/uri-list.
        if (line.empty() || line.front() == '#') continue;
        append_local_path(line, paths);
    }
    return paths;
}

Result<FileListTexts> make_file_list_texts(const std::vector<std::string>& paths) {
    if (paths.empty()) return fail("no paths to place on clipboard");
    FileListTexts list;
    list.gnome_text = "copy";
    for (const auto& path : paths) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        // One path without a URI fails the whole list; nothing partial is returned.
        if (error) return fail("file URI (" + path + "): " + error.message());
        g_autoptr(GError) failure = nullptr;
        g_autofree gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &failure);
        if (uri == nullptr)
            return fail("file URI (" + path + "): " + (failure != nullptr ? failure->message : "failed"));
        list.gnome_text += '\n';
        list.gnome_text += uri;
        list.uri_list_text += uri;
        list.uri_list_text += "\r\n";
    }
    return list;
}

}  // namespace mv::platform
