/*
 * Turns why the configuration could not be loaded, its folder made or its file set aside into one
 * sentence naming the path. The file and folder sentences look at the file system again to choose
 * their words by type, size or a known reason text; otherwise system_words tidies the system's
 * text.
 */
#include "lib/config_problem.hpp"

#include <system_error>

namespace mv::startup {

namespace fs = std::filesystem;

namespace {

// The reader's descriptions end in " at line L column C".
bool is_reader_description(std::string_view reason) { return reason.find(" at line ") != std::string_view::npos; }

// "a named pipe", "a folder"…: what stands at a path that should hold a file.
std::string kind_of(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a named pipe";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block:
        case fs::file_type::character: return "a device";
        default: return "something other than a plain file";
    }
}

}  // namespace

std::string system_words(std::string_view text) {
    std::string words(text);
    // rfind takes the last mark, and it is cut only when the text ends in ')': "Permission denied
    // (os error 13)" gives "Permission denied".
    if (const auto mark = words.rfind(" (os error "); mark != std::string::npos && words.ends_with(')')) {
        words.erase(mark);
    }
    // Only an ASCII capital followed by a non-capital is lowered, so "IO error" keeps its acronym.
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' &&
        (words.size() == 1 || !(words[1] >= 'A' && words[1] <= 'Z'))) {
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    return words;
}

std::string unusable_file_sentence(const fs::path& path, std::string_view reason) {
    const std::string name = path.string();
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing path does not exist, so it falls through to the sentences chosen by the reason.
    if (!error && status.type() != fs::file_type::regular && fs::exists(status)) {
        return name + " is " + kind_of(status.type()) + ", not a file.";
    }
    if (reason == "Invalid server URL") return "The panel address saved in " + name + " is not a web address.";
    if (reason == "stream did not contain valid UTF-8") return name + " is not text: it is not valid UTF-8.";
    // Size is looked at only for a regular file; exactly 1048576 bytes is not over.
    if (!error && status.type() == fs::file_type::regular) {
        const std::uintmax_t size = fs::file_size(path, error);
        if (!error && size > 1024 * 1024) return name + " is larger than 1 MiB, far more than a configuration holds.";
    }
    // Reader descriptions keep their case and position text; other reasons go through
    // system_words.
    if (is_reader_description(reason)) {
        return name + " cannot be read as the client's configuration: " + std::string(reason) + ".";
    }
    return name + " cannot be read: " + system_words(reason) + ".";
}

std::string folder_not_made_sentence(const fs::path& folder, std::string_view reason) {
    // The first part of the path that exists says why: a file where a
    // folder should be, or a folder that takes nothing new.
    std::error_code error;
    // Walks from the folder up through its parents, skipping parts that do not exist; the root is
    // its own parent, hence the break.
    for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
        const fs::file_status status = fs::status(part, error);
        if (!fs::exists(status)) {
            if (part == part.parent_path()) break;
            continue;
        }
        // An existing folder found first means nothing stands in the way, so the system's reason
        // is told.
        if (status.type() == fs::file_type::directory) break;
        const std::string what = status.type() == fs::file_type::regular ? "a file" : kind_of(status.type());
        if (part == folder) return "The configuration's folder " + folder.string() + " is " + what + ", not a folder.";
        return "The configuration's folder " + folder.string() + " cannot be created, as " + part.string() + " is " +
               what + ", not a folder.";
    }
    return "The configuration's folder " + folder.string() + " cannot be created: " + system_words(reason) + ".";
}

std::string not_set_aside_sentence(const fs::path& path, std::string_view reason) {
    return path.string() + " cannot be set aside: " + system_words(reason) + ".";
}

}  // namespace mv::startup
