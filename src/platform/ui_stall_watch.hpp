#pragma once
// A measuring aid for benchmarks: how long the UI thread's event loop goes
// without running. Off unless the start routine finds kUiStallWatchVar set.
#include <string_view>

namespace mv::platform {

// "1" turns the watch on for this run (read once, at start).
inline constexpr std::string_view kUiStallWatchVar = "MIROVANE_UI_STALL_WATCH";

// On the UI thread, before the event loop runs: adds a timer that should fire
// every 10 ms. Whenever the gap between two firings reaches 20 ms, one line
//   [ui-stall] end=<wall clock, ms since the epoch> gap=<ms>
// goes to standard error: the loop ran nothing of that priority for about
// the gap, ending at that time.
void start_ui_stall_watch();

}  // namespace mv::platform
