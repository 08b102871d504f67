#pragma once
// Which webview listens to which event, for the shell's event commands.
// Used on the UI thread only. A webview's listeners belong to its document:
// they are dropped when a new document commits.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mv::shell {

class EventListeners {
public:
    // Returns the listener id the page uses to unlisten.
    std::uint64_t add(std::string_view view_label, std::string_view event);
    // False when the view has no such listener for that event.
    bool remove(std::string_view view_label, std::string_view event, std::uint64_t id);
    void clear(std::string_view view_label);
    // The views with at least one listener for the event, each once.
    std::vector<std::string> views_listening(std::string_view event) const;
    bool listening(std::string_view view_label, std::string_view event) const;

private:
    std::uint64_t next_id_ = 1;
    // view label -> listener id -> event name
    std::map<std::string, std::map<std::uint64_t, std::string>, std::less<>> views_;
};

// Event names that only the shell raises; pages cannot emit them.
inline constexpr std::string_view kFileDropEvent = "mirovane://file-drop";
bool is_shell_event(std::string_view event);

}  // namespace mv::shell
