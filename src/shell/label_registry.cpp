/*
 * A mutex-guarded list of window labels in the order they were taken. Each method locks, then
 * searches linearly.
 */
#include "shell/label_registry.hpp"

#include <algorithm>

namespace mv::shell {

std::string LabelRegistry::duplicate_text(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}

Status LabelRegistry::reserve(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (std::find(labels_.begin(), labels_.end(), label) != labels_.end()) {
        return fail(duplicate_text(label));
    }
    labels_.emplace_back(label);
    return {};
}

// An absent label is ignored. Emptiness is read under the same lock, so the caller learns whether
// it freed the last label without a race.
bool LabelRegistry::release(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = std::find(labels_.begin(), labels_.end(), label);
    if (it != labels_.end()) labels_.erase(it);
    return labels_.empty();
}

bool LabelRegistry::contains(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

bool LabelRegistry::empty() const {
    std::lock_guard lock(mutex_);
    return labels_.empty();
}

std::vector<std::string> LabelRegistry::labels() const {
    std::lock_guard lock(mutex_);
    // The copy is taken under the lock.
    return labels_;
}

}  // namespace mv::shell
