#pragma once
// The registry of window labels, shared by every thread. A label is taken at
// the moment a build checks it (reserved), becomes live once its window
// exists, and is freed only when the UI thread has destroyed the window, so
// two quick builds can never make two windows with one label.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace mv::shell {

class LabelRegistry {
public:
    // Takes the label; fails with the duplicate-label text when it is held.
    Status reserve(std::string_view label);
    // Frees the label (window destroyed, or a reserved build that failed).
    // Returns true when no label is held any more.
    bool release(std::string_view label);

    bool contains(std::string_view label) const;
    bool empty() const;
    // In the order the labels were taken.
    std::vector<std::string> labels() const;

    static std::string duplicate_text(std::string_view label);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> labels_;
};

}  // namespace mv::shell
