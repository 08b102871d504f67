/*
 * Keeps, for each view label, a map from listener id to event name. Ids come from one counter
 * shared by all views, and each add takes the next number. A view's entry is made on its first add
 * and dropped when its last listener is removed or on clear, so a view without listeners has no
 * entry.
 */
#include "shell/event_listeners.hpp"

namespace mv::shell {

std::uint64_t EventListeners::add(std::string_view view_label, std::string_view event) {
    auto it = views_.find(view_label);
    if (it == views_.end()) it = views_.emplace(std::string(view_label), std::map<std::uint64_t, std::string>{}).first;
    const std::uint64_t id = next_id_++;
    it->second.emplace(id, std::string(event));
    return id;
}

bool EventListeners::remove(std::string_view view_label, std::string_view event, std::uint64_t id) {
    auto it = views_.find(view_label);
    if (it == views_.end()) return false;
    auto listener = it->second.find(id);
    // The id must also carry the same event name: removing id 3 under another name leaves it in
    // place and returns false.
    if (listener == it->second.end() || listener->second != event) return false;
    it->second.erase(listener);
    if (it->second.empty()) views_.erase(it);
    return true;
}

void EventListeners::clear(std::string_view view_label) {
    if (auto it = views_.find(view_label); it != views_.end()) views_.erase(it);
}

bool EventListeners::listening(std::string_view view_label, std::string_view event) const {
    auto it = views_.find(view_label);
    if (it == views_.end()) return false;
    for (const auto& [id, name] : it->second) {
        if (name == event) return true;
    }
    return false;
}

std::vector<std::string> EventListeners::views_listening(std::string_view event) const {
    std::vector<std::string> views;
    // Each label is listed at most once, since views are keyed by label.
    for (const auto& [view, listeners] : views_) {
        if (listening(view, event)) views.push_back(view);
    }
    return views;
}

bool is_shell_event(std::string_view event) { return event.starts_with("mirovane://"); }

}  // namespace mv::shell
