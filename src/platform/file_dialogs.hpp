#pragma once
// The system's own file dialogs: open files (several at once), pick a folder,
// save under a default name. Each call names the window that asks; its dialog
// carries the title given at creation and is kept above that window (its
// transient parent) without being modal to it or to any other window. A label
// no window has any more when the dialog shows gives a dialog without parent.
// Each call returns at once; the future becomes ready when the operator has
// closed the dialog. Nothing (std::nullopt) stands for a cancel and for any
// failure of the dialog machinery alike. Several dialogs may be open at once.
// Destroying the FileDialogs drops the requests whose dialogs have not been
// shown yet, which then answer nothing; a dialog already shown stays and
// answers.
// Wait for a future from a runtime worker with mv::runtime::wait.
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_view.hpp"

namespace mv::platform {

using PathList = std::vector<std::filesystem::path>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // No type filter; the chosen files in the dialog's order. A chosen item
    // without a local file-system path makes the whole result nothing.
    virtual std::future<std::optional<PathList>> open_files(std::string window_label) = 0;
    virtual std::future<std::optional<std::filesystem::path>> pick_folder(std::string window_label) = 0;
    // default_name is offered as the file name; no filter, no extension added.
    virtual std::future<std::optional<std::filesystem::path>> save_file(std::string window_label,
                                                                        std::string default_name) = 0;
};

// The native dialogs of this platform (GTK on Linux), each titled title; the
// asking window's view is found with find_view. They need the UI event loop
// running; results arrive through it.
std::unique_ptr<FileDialogs> make_native_file_dialogs(std::string title, NativeViewFinder find_view);

}  // namespace mv::platform
