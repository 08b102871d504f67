#pragma once
// The system's own file dialogs: open files (several at once), pick a folder,
// save under a default name. Each call shows its dialog without an owner
// window and returns at once; the future becomes ready when the operator has
// closed it. Nothing (std::nullopt) stands for a cancel and for any failure
// of the dialog machinery alike. Several dialogs may be open at once.
// Wait for a future from a runtime worker with mv::runtime::wait.
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mv::platform {

using PathList = std::vector<std::filesystem::path>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // No type filter; the chosen files in the dialog's order. A chosen item
    // without a local file-system path makes the whole result nothing.
    virtual std::future<std::optional<PathList>> open_files() = 0;
    virtual std::future<std::optional<std::filesystem::path>> pick_folder() = 0;
    // default_name is offered as the file name; no filter, no extension added.
    virtual std::future<std::optional<std::filesystem::path>> save_file(std::string default_name) = 0;
};

// The native dialogs of this platform (GTK on Linux). They need the UI
// event loop running; results arrive through it.
std::unique_ptr<FileDialogs> make_native_file_dialogs();

}  // namespace mv::platform
